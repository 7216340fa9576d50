#include "transfer/forwardjournal.h"

#include "app/atomicfile.h"
#include "app/text.h"
#include "transfer/streamprotocol.h"

#include <sstream>

namespace kel {

// One line per released file:
//   DEVICE INODE SIZE TIME_NS COUNT (ID SHA256|- 0|1)...
ForwardJournal::ForwardJournal(std::string path) : m_path(std::move(path))
{
    load();
}

void ForwardJournal::load()
{
    std::string text;
    if (m_path.empty() || !readFile(m_path, text))
        return;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        size_t count = 0;
        if (!(fields >> e.released.device >> e.released.inode >> e.released.size >>
              e.released.modifiedNs >> count) ||
            count > 1000)
            continue;
        bool good = true;
        for (size_t i = 0; i < count && good; ++i) {
            Item item;
            int delivered = 0;
            good = static_cast<bool>(fields >> item.id >> item.sha256 >> delivered);
            if (item.sha256 == "-")
                item.sha256.clear();
            item.delivered = delivered == 1;
            e.items.push_back(std::move(item));
        }
        if (good)
            m_entries.push_back(std::move(e));
    }
    while (m_entries.size() > kEntries)
        m_entries.pop_front();
}

void ForwardJournal::save() const
{
    if (m_path.empty())
        return;
    std::string text;
    for (const Entry &e : m_entries) {
        text += std::to_string(e.released.device) + " " + std::to_string(e.released.inode) + " " +
                std::to_string(e.released.size) + " " + std::to_string(e.released.modifiedNs) +
                " " + std::to_string(e.items.size());
        for (const Item &item : e.items)
            text += " " + item.id + " " + (item.sha256.empty() ? "-" : item.sha256) + " " +
                    (item.delivered ? "1" : "0");
        text += "\n";
    }
    // A journal that cannot be written costs only the recognition of a
    // file sent again; the forwarding goes on.
    (void)writeFileAtomically(m_path, text);
}

ForwardJournal::Entry *ForwardJournal::find(const FileIdentity &released)
{
    for (Entry &e : m_entries) {
        if (e.released == released)
            return &e;
    }
    return nullptr;
}

const ForwardJournal::Entry *ForwardJournal::find(const FileIdentity &released) const
{
    for (const Entry &e : m_entries) {
        if (e.released == released)
            return &e;
    }
    return nullptr;
}

std::vector<ForwardJournal::Item> ForwardJournal::start(const FileIdentity &released, size_t count)
{
    Entry *e = find(released);
    if (!e) {
        m_entries.push_back({released, {}});
        e = &m_entries.back();
    }
    // The list of files is made again from the same report, so it is the
    // same list; a different length means the ids no longer match.
    if (e->items.size() != count)
        e->items.assign(count, {});
    for (Item &item : e->items) {
        if (item.id.empty())
            item.id = stream::newTransferId();
    }
    std::vector<Item> items = e->items;
    while (m_entries.size() > kEntries)
        m_entries.pop_front();
    save();
    return items;
}

bool ForwardJournal::complete(const FileIdentity &released) const
{
    const Entry *e = find(released);
    return e && !e->items.empty() && e->items.back().delivered;
}

void ForwardJournal::delivered(const FileIdentity &released, size_t index,
                               const std::string &sha256)
{
    Entry *e = find(released);
    if (!e || index >= e->items.size())
        return;
    e->items[index].delivered = true;
    e->items[index].sha256 = sha256;
    save();
}

void ForwardJournal::forget(const FileIdentity &released)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->released == released) {
            m_entries.erase(it);
            save();
            return;
        }
    }
}

} // namespace kel
