#include "format/link_rule.h"

#include "format/extension_record.h"

bool LinkTargetIsSafe(const uint8_t* linkName, uint16_t nameLength, const uint8_t* target, uint16_t targetLength) {
    if (targetLength == 0 || targetLength > ExtensionNameMax || target[0] == '/') return false;
    // The folders above the link, up to the destination.
    int32_t depth = 0;
    for (uint16_t i = 0; i < nameLength; ++i)
        if (linkName[i] == '/') ++depth;
    bool named = false;  // a name has been passed: no more climbing
    uint16_t start = 0;
    for (uint16_t i = 0; i <= targetLength; ++i) {
        if (i < targetLength) {
            const uint8_t c = target[i];
            if (c < 0x20 || c == 0x7F || c == '\\') return false;
            if (c != '/') continue;
        }
        const uint16_t n = static_cast<uint16_t>(i - start);
        const uint8_t* part = target + start;
        start = static_cast<uint16_t>(i + 1);
        if (n == 0 || (n == 1 && part[0] == '.')) continue;
        if (n == 2 && part[0] == '.' && part[1] == '.') {
            if (named || --depth < 0) return false;
            continue;
        }
        named = true;
    }
    return true;
}

namespace {

// FNV-1a over the name, '\\' taken as '/'.
uint32_t KeyOf(const uint8_t* name, uint16_t length) {
    uint32_t h = 2166136261u;
    for (uint16_t i = 0; i < length; ++i) {
        h ^= name[i] == '\\' ? '/' : name[i];
        h *= 16777619u;
    }
    return h;
}

// The slot of key, or the free slot where it would go.
LinkedFileSlot* SlotOf(const LinkedFiles* t, uint32_t key) {
    const uint32_t mask = t->capacity - 1;
    for (uint32_t i = key & mask;; i = (i + 1) & mask) {
        LinkedFileSlot* s = t->slots + i;
        if (s->state == LinkedFileFree || s->key == key) return s;
    }
}

}  // namespace

void LinkedFilesReset(LinkedFiles* t, LinkedFileSlot* slots, uint32_t capacity) {
    t->slots = slots;
    t->capacity = capacity;
    t->taken = 0;
    for (uint32_t i = 0; i < capacity; ++i) slots[i].state = LinkedFileFree;
}

bool LinkedFilesWant(LinkedFiles* t, const uint8_t* name, uint16_t length) {
    const uint32_t key = KeyOf(name, length);
    LinkedFileSlot* s = SlotOf(t, key);
    if (s->state != LinkedFileFree) return true;
    // A quarter stays free: every probe ends at a free slot, and soon.
    if (t->taken >= t->capacity - t->capacity / 4) return false;
    s->key = key;
    s->state = LinkedFileWanted;
    ++t->taken;
    return true;
}

void LinkedFilesNoteCompleted(LinkedFiles* t, const uint8_t* name, uint16_t length, const FileIdentity& identity) {
    LinkedFileSlot* s = SlotOf(t, KeyOf(name, length));
    if (s->state == LinkedFileFree) return;
    s->state = LinkedFileCompleted;
    s->identity = identity;
}

const FileIdentity* LinkedFileIdentity(const LinkedFiles* t, const uint8_t* name, uint16_t length) {
    const LinkedFileSlot* s = SlotOf(t, KeyOf(name, length));
    return s->state == LinkedFileCompleted ? &s->identity : nullptr;
}
