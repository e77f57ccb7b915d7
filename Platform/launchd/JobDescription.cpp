#include "Platform/launchd/JobDescription.hpp"

#include "Platform/launchd/JobError.hpp"

namespace platform::launchd {
namespace {

// Labels and service names become file names (the helper tool's path, a socket in the rendezvous
// folder), so nothing that could leave its folder passes.
bool isPlainName(const std::string& name) {
    // An embedded null byte is refused because C calls that take a path stop at it: "a\0b" would
    // be used as "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string labelOf(const PropertyList& list) {
    const PropertyList* label = list.find("Label");
    if (!label || !label->asString() || !isPlainName(*label->asString())) {
        throw JobError("The job file has no valid Label");
    }
    return *label->asString();
}

std::vector<std::string> argumentsOf(const PropertyList& list) {
    const PropertyList* entry = list.find("ProgramArguments");
    if (!entry) {
        // A missing key is no error: the empty list makes programOf fall back to the label, and
        // fromPropertyList fills it in later.
        return {};
    }
    std::vector<std::string> arguments;
    if (const auto* items = entry->asArray()) {
        for (const auto& item : *items) {
            if (!item.asString()) {
                // One entry that is no string spoils the whole array: the cleared list meets the
                // same error as an empty array or a value of another type.
                arguments.clear();
                break;
            }
            arguments.push_back(*item.asString());
        }
    }
    if (arguments.empty()) {
        throw JobError("ProgramArguments must be a non-empty array of strings");
    }
    return arguments;
}

std::string programOf(const PropertyList& list, const std::string& label,
                      const std::vector<std::string>& arguments) {
    std::string program;
    if (const PropertyList* entry = list.find("Program")) {
        if (!entry->asString()) {
            throw JobError("Program must be a string");
        }
        program = *entry->asString();
    } else if (!arguments.empty()) {
        program = arguments.front();
    } else {
        // The label "com.example.helper" gives
        // "/Library/PrivilegedHelperTools/com.example.helper". It has passed isPlainName, so it
        // cannot lead out of that folder.
        program = std::string(kPrivilegedHelperToolsFolder) + "/" + label;
    }
    // Programs are started by their path, never looked up in a search path.
    if (program.empty() || program.front() != '/') {
        throw JobError("The job's program must be an absolute path: " + program);
    }
    return program;
}

std::vector<std::string> machServicesOf(const PropertyList& list) {
    const PropertyList* entry = list.find("MachServices");
    if (!entry) {
        return {};
    }
    const auto* services = entry->asDictionary();
    if (!services) {
        throw JobError("MachServices must be a dictionary");
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : *services) {
        // Handed-over sockets are named in one ":"-separated list.
        if (!isPlainName(name) || name.find(':') != std::string::npos) {
            throw JobError("Invalid Mach service name: " + name);
        }
        const bool* enabled = value.asBool();
        // Either true or a dictionary, whatever it holds, declares the service. Other values,
        // false among them, are passed over without an error, though the name has been checked by
        // then.
        if ((enabled && *enabled) || value.asDictionary()) {
            names.push_back(name);
        }
    }
    return names;
}

std::chrono::seconds exitTimeOutOf(const PropertyList& list) {
    const PropertyList* entry = list.find("ExitTimeOut");
    if (!entry) {
        return kDefaultExitTimeOut;
    }
    // Zero would mean waiting for ever; every stop here is bounded.
    const auto* seconds = entry->asInteger();
    if (!seconds || *seconds < 1 || *seconds > 60) {
        throw JobError("ExitTimeOut must be a whole number of seconds from 1 to 60");
    }
    return std::chrono::seconds(*seconds);
}

bool abandonsProcessGroup(const PropertyList& list) {
    const PropertyList* entry = list.find("AbandonProcessGroup");
    if (!entry) {
        return false;
    }
    if (!entry->asBool()) {
        throw JobError("AbandonProcessGroup must be a boolean");
    }
    return *entry->asBool();
}

PropertyList readList(const std::string& path) {
    try {
        PropertyList list = PropertyList::read(path);
        if (!list.asDictionary()) {
            throw JobError("The job file is no dictionary: " + path);
        }
        return list;
    } catch (const JobError&) {
        // JobError is itself an Error, so without this handler the next one would wrap the "no
        // dictionary" message a second time.
        throw;
    } catch (const Error& error) {
        throw JobError("Cannot read job file " + path + ": " + error.localizedDescription());
    }
}

}  // namespace

JobDescription JobDescription::fromPropertyList(const PropertyList& list) {
    if (!list.asDictionary()) {
        throw JobError("The job file is no dictionary");
    }
    JobDescription job;
    job.label = labelOf(list);
    job.arguments = argumentsOf(list);
    job.program = programOf(list, job.label, job.arguments);
    if (job.arguments.empty()) {
        job.arguments.push_back(job.program);
    }
    job.machServices = machServicesOf(list);
    job.exitTimeOut = exitTimeOutOf(list);
    job.abandonProcessGroup = abandonsProcessGroup(list);
    return job;
}

JobDescription JobDescription::read(const std::string& path) {
    return fromPropertyList(readList(path));
}

std::string JobDescription::readLabel(const std::string& path) {
    // A file whose program or services would be refused by read still yields its label here.
    return labelOf(readList(path));
}

}  // namespace platform::launchd
