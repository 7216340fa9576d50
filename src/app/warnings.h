// The markup warning routine: a Yes/No box that the user can switch off
// until the next document is opened.
#pragma once

#include <memory>
#include <string_view>

namespace kel {

class Messages;
class Prompter;

class Warnings
{
public:
    Warnings(Prompter &prompter, const Messages &messages)
        : m_prompter(prompter), m_messages(messages)
    {
    }

    // Switches warnings on again; every opening of a document does this.
    // An answer that comes late, for a document opened before, is then of
    // no account.
    void reset()
    {
        m_show = true;
        ++*m_document;
    }
    bool enabled() const { return m_show; }
    void setEnabled(bool on) { m_show = on; }

    // Shows `text` (bytes), two line breaks and message 208 while warnings
    // are on; a Yes answer switches them off for this document. `number` is
    // the main message. Where the box does not wait (the console), the
    // default Yes holds until the user answers: a later No switches the
    // warnings of the same document on again.
    void warn(int number, std::string_view text);
    // The usual pair: message `first`, the command, two line breaks, `second`.
    void warnPair(int first, std::string_view command, int second);

    Prompter &prompter() { return m_prompter; }
    const Messages &messages() const { return m_messages; }

private:
    Prompter &m_prompter;
    const Messages &m_messages;
    bool m_show = true;
    // The document the warnings are for, counted by reset(); shared with
    // the late answers, which find it gone with this object.
    std::shared_ptr<unsigned> m_document = std::make_shared<unsigned>(0);
};

} // namespace kel
