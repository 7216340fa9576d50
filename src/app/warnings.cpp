#include "app/warnings.h"

#include "app/messages.h"
#include "app/prompter.h"
#include "app/text.h"

namespace kel {

void Warnings::warn(int number, std::string_view text)
{
    if (!m_show)
        return;
    const QString body = fromCp1252(text) + QStringLiteral("\n\n") + m_messages.qtext(208);
    // Yes is the first button and the default: a console without a display
    // answers it once and is not flooded by the same warning on every line.
    const std::weak_ptr<unsigned> document = m_document;
    const unsigned now = *m_document;
    const Answer answer =
        m_prompter.showThen({number, body, m_messages.qtext(0), PromptIcon::Critical,
                             PromptButtons::YesNo, Answer::Yes},
                            [this, document, now](Answer late) {
                                const std::shared_ptr<unsigned> open = document.lock();
                                if (open && *open == now)
                                    m_show = late != Answer::Yes;
                            });
    if (answer == Answer::Yes)
        m_show = false;
}

void Warnings::warnPair(int first, std::string_view command, int second)
{
    std::string text = m_messages.text(first);
    text += ' ';
    text += upper(command);
    text += "\n\n";
    text += m_messages.text(second);
    warn(first, text);
}

} // namespace kel
