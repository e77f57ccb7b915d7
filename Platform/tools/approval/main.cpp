// tarn-approval: the administrator's approval of a bless, asked of the person at the display, as the
// system's own prompt asks it. launchd starts it (as root, never as the account that asks) with a clean
// environment that holds only the display:
//
//   tarn-approval --account NAME --label LABEL --app IDENTIFIER
//
// Exit status 0 when "Allow" is pressed, 1 for "Deny", 2 when the window is closed without an answer,
// 64 for a usage error.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr int kAllowed = 0;
constexpr int kDenied = 1;
constexpr int kClosed = 2;
constexpr int kUsage = 64;

struct Question {
    QString account;
    QString label;
    QString app;
};

// The question from the arguments; the toolkit never sees them, so none can pass for one of its options.
std::optional<Question> questionOf(int argc, char** argv) {
    std::map<std::string, QString> values;
    for (int i = 1; i + 1 < argc; i += 2) {
        values[argv[i]] = QString::fromUtf8(argv[i + 1]);
    }
    if (argc != 7 || values.size() != 3 || !values.count("--account") || !values.count("--label") ||
        !values.count("--app")) {
        return std::nullopt;
    }
    return Question{values["--account"], values["--label"], values["--app"]};
}

QLabel* text(const QString& content, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAccessibleName(content);
    return label;
}

QPushButton* button(QDialogButtonBox* box, const QString& name, QDialogButtonBox::ButtonRole role) {
    QPushButton* button = box->addButton(name, role);
    button->setAccessibleName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Question> question = questionOf(argc, argv);
    if (!question) {
        fprintf(stderr, "usage: tarn-approval --account NAME --label LABEL --app IDENTIFIER\n");
        return kUsage;
    }
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);

    QDialog dialog;
    dialog.setWindowTitle("Add a helper tool");
    dialog.setAccessibleName("Add a helper tool");
    auto* layout = new QVBoxLayout(&dialog);
    QLabel* title = text("\u201C" + question->app + "\u201D wants to add a new helper tool.", &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(text("Account: " + question->account, &dialog));
    layout->addWidget(text("Helper tool: " + question->label, &dialog));
    layout->addWidget(text(
        "The helper tool will run as root. Allow this for the account \u201C" + question->account + "\u201D?",
        &dialog));
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* deny = button(buttons, "Deny", QDialogButtonBox::RejectRole);
    QPushButton* allow = button(buttons, "Allow", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    // Closing the window (or Escape) answers nothing.
    int answer = kClosed;
    QObject::connect(allow, &QPushButton::clicked, &dialog, [&] {
        answer = kAllowed;
        dialog.accept();
    });
    QObject::connect(deny, &QPushButton::clicked, &dialog, [&] {
        answer = kDenied;
        dialog.accept();
    });
    dialog.setMinimumWidth(420);
    deny->setFocus();
    dialog.exec();
    return answer;
}
