#include "Platform/launchd/JobDescription.hpp"

#include <gtest/gtest.h>

#include "Platform/launchd/JobError.hpp"

using platform::PropertyList;
using platform::launchd::JobDescription;
using platform::launchd::JobError;

namespace {

// Puts the given keys after a valid Label, so that a test states just the keys it is about. They
// must be well-formed plist XML, or parse throws before the job is looked at.
JobDescription describe(const std::string& keys) {
    return JobDescription::fromPropertyList(
        PropertyList::parse("<plist version=\"1.0\"><dict><key>Label</key><string>tarnwick.Corvex</string>" +
                            keys + "</dict></plist>"));
}

}  // namespace

TEST(JobDescriptionTest, ResolvesTheProgramAndItsArguments) {
    struct Case {
        std::string keys;
        std::string program;
        std::vector<std::string> arguments;
    };
    const std::string arguments =
        "<key>ProgramArguments</key><array><string>/usr/bin/tool</string><string>-v</string></array>";
    // Program decides which file is run, but does not replace the argument list: with both keys
    // the program is /opt/helper while the first argument stays /usr/bin/tool. With Program alone,
    // its path also becomes the single argument. With ProgramArguments alone, the first string
    // becomes the program.
    for (const Case& c : {
             Case{"<key>Program</key><string>/opt/helper</string>", "/opt/helper", {"/opt/helper"}},
             Case{arguments, "/usr/bin/tool", {"/usr/bin/tool", "-v"}},
             Case{"<key>Program</key><string>/opt/helper</string>" + arguments,
                  "/opt/helper",
                  {"/usr/bin/tool", "-v"}},
             // A blessed helper's job file names no program: the tool is installed under its label.
             Case{"",
                  "/Library/PrivilegedHelperTools/tarnwick.Corvex",
                  {"/Library/PrivilegedHelperTools/tarnwick.Corvex"}},
         }) {
        SCOPED_TRACE(c.keys);
        JobDescription job = describe(c.keys);
        EXPECT_EQ(job.label, "tarnwick.Corvex");
        EXPECT_EQ(job.program, c.program);
        EXPECT_EQ(job.arguments, c.arguments);
    }
}

TEST(JobDescriptionTest, ReadsTheMachServicesAndTheExitTimeOut) {
    JobDescription blessed =
        describe("<key>MachServices</key><dict><key>tarnwick.Corvex</key><true/></dict>");
    EXPECT_EQ(blessed.machServices, std::vector<std::string>{"tarnwick.Corvex"});
    EXPECT_EQ(blessed.exitTimeOut, std::chrono::seconds(5));
    EXPECT_FALSE(blessed.abandonProcessGroup);

    JobDescription job = describe(
        "<key>MachServices</key><dict><key>a.on</key><true/><key>b.off</key><false/><key>c.options</"
        "key><dict/>"
        "</dict><key>ExitTimeOut</key><integer>2</integer><key>AbandonProcessGroup</key><true/>");
    EXPECT_EQ(job.machServices, (std::vector<std::string>{"a.on", "c.options"}));
    EXPECT_EQ(job.exitTimeOut, std::chrono::seconds(2));
    EXPECT_TRUE(job.abandonProcessGroup);
}

TEST(JobDescriptionTest, RefusesJobFilesItCannotRun) {
    struct Case {
        std::string list;
        std::string message;
    };
    auto withLabel = [](const std::string& keys) {
        return "<dict><key>Label</key><string>tarnwick.Corvex</string>" + keys + "</dict>";
    };
    for (const Case& c : {
             Case{"<array/>", "The job file is no dictionary"},
             Case{"<dict/>", "The job file has no valid Label"},
             Case{"<dict><key>Label</key><string>../evil</string></dict>", "The job file has no valid Label"},
             Case{"<dict><key>Label</key><string>..</string></dict>", "The job file has no valid Label"},
             Case{withLabel("<key>Program</key><string>bin/tool</string>"),
                  "The job's program must be an absolute path: bin/tool"},
             Case{withLabel("<key>ProgramArguments</key><array/>"),
                  "ProgramArguments must be a non-empty array of strings"},
             Case{withLabel("<key>ProgramArguments</key><array><integer>1</integer></array>"),
                  "ProgramArguments must be a non-empty array of strings"},
             Case{withLabel("<key>MachServices</key><string>x</string>"),
                  "MachServices must be a dictionary"},
             Case{withLabel("<key>MachServices</key><dict><key>a/b</key><true/></dict>"),
                  "Invalid Mach service name: a/b"},
             Case{withLabel("<key>MachServices</key><dict><key>a:b</key><true/></dict>"),
                  "Invalid Mach service name: a:b"},
             Case{withLabel("<key>ExitTimeOut</key><integer>0</integer>"),
                  "ExitTimeOut must be a whole number of seconds from 1 to 60"},
             Case{withLabel("<key>AbandonProcessGroup</key><string>yes</string>"),
                  "AbandonProcessGroup must be a boolean"},
         }) {
        SCOPED_TRACE(c.list);
        try {
            JobDescription::fromPropertyList(
                PropertyList::parse("<plist version=\"1.0\">" + c.list + "</plist>"));
            ADD_FAILURE() << "accepted";
        } catch (const JobError& error) {
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
}
