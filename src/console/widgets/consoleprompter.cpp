#include "console/widgets/consoleprompter.h"

#include "console/headless.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <algorithm>

namespace kel {
namespace {

QMessageBox::Icon iconOf(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Critical:
        return QMessageBox::Critical;
    case PromptIcon::Exclamation:
        return QMessageBox::Warning;
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int ConsolePrompter::openBoxes() const
{
    return static_cast<int>(
        std::count_if(m_boxes.begin(), m_boxes.end(), [](const auto &b) { return !b.isNull(); }));
}

Answer ConsolePrompter::show(const Prompt &prompt)
{
    return showThen(prompt, {});
}

Answer ConsolePrompter::showThen(const Prompt &prompt, std::function<void(Answer)> later)
{
    std::erase_if(m_boxes, [](const auto &b) { return b.isNull(); });
    // Every prompt is on stderr too: a console left alone keeps a record.
    std::fprintf(stderr, "%s\n",
                 headlessLine(prompt.number, prompt.text).toLocal8Bit().constData());
    if (static_cast<int>(m_boxes.size()) >= kMaxOpenBoxes)
        return prompt.defaultAnswer;
    const bool question = prompt.buttons == PromptButtons::YesNo;
    auto *box =
        new QMessageBox(iconOf(prompt.icon), prompt.title, prompt.text,
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    if (question) {
        box->setDefaultButton(prompt.defaultAnswer == Answer::No ? QMessageBox::No
                                                                 : QMessageBox::Yes);
        // Closing the box without a click is no answer.
        if (later) {
            QObject::connect(box, &QMessageBox::buttonClicked, box,
                             [box, later = std::move(later)](QAbstractButton *button) {
                                 const QMessageBox::StandardButton which =
                                     box->standardButton(button);
                                 if (which == QMessageBox::Yes)
                                     later(Answer::Yes);
                                 else if (which == QMessageBox::No)
                                     later(Answer::No);
                             });
        }
    }
    box->show();
    m_boxes.emplace_back(box);
    return prompt.defaultAnswer;
}

} // namespace kel
