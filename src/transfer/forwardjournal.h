// What the forwarding remembers across a stop of the console: for a
// released file (by its identity: device, inode, size and time), the
// transfer id of each file sent with it and which of them the receiver
// acknowledged, with their checksums. A file sent again after a stop keeps
// its id, so a receiver of this system knows it; a forwarding whose report
// had its last acknowledgement is not sent again at all, whatever the
// receiver is.
//
// Kept in one small file of the temporary folder, written whole through the
// atomic writer on every change and bounded to the newest entries.
#pragma once

#include "transfer/forwarding.h"

#include <deque>
#include <string>
#include <vector>

namespace kel {

class ForwardJournal
{
public:
    static constexpr size_t kEntries = 500;

    // An empty path keeps the journal in memory only.
    explicit ForwardJournal(std::string path);

    struct Item
    {
        std::string id;
        std::string sha256;     // of the acknowledged file; empty for the stop-and-wait exchange
        bool delivered = false; // the receiver acknowledged it
    };

    // The items recorded for a released file, `count` of them: ids made
    // fresh for the ones not recorded, and the entry written.
    std::vector<Item> start(const FileIdentity &released, size_t count);
    // Whether the last of the released file's items was acknowledged.
    bool complete(const FileIdentity &released) const;
    void delivered(const FileIdentity &released, size_t index, const std::string &sha256);
    void forget(const FileIdentity &released);

private:
    struct Entry
    {
        FileIdentity released;
        std::vector<Item> items;
    };
    Entry *find(const FileIdentity &released);
    const Entry *find(const FileIdentity &released) const;
    void load();
    void save() const;

    std::string m_path;
    std::deque<Entry> m_entries;
};

} // namespace kel
