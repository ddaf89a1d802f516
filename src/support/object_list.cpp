/*
 * Implements the growable pointer list, its key-ordered descendant, and the name-keyed class
 * registry that both use to stream their items. TObjectList keeps an array of FCapacity slots
 * whose first FCount hold items, and every range check and growth goes through Error, SetCapacity
 * and Grow. TSortedObjectList reuses that array through the protected InsertAt, placing each item
 * where its binary Find says. WriteData and ReadData carry an ownership byte (after a
 * duplicate-mode byte for sorted lists), a little-endian count and, per item, a length-prefixed
 * class name followed by whatever the registered Writer or Reader moves. The registry is itself a
 * sorted list of registration records keyed by name.
 */
#include "support/object_list.h"

#include <algorithm>
#include <cstring>

#include "platform/stream.h"

namespace vrln {

namespace {

constexpr std::size_t kMaxClassNameLength = 63;

// Cut to at most 63 bytes without splitting a UTF-8 sequence.
std::string CutClassName(const std::string& name) {
    if (name.size() <= kMaxClassNameLength) return name;
    std::size_t cut = kMaxClassNameLength;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

int CompareNoCase(const std::string& a, const std::string& b) {
    // Only A-Z fold, so every other byte, including each byte of a multi-byte UTF-8 character,
    // compares by its value; the first difference of folded bytes is the result.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = fold(static_cast<unsigned char>(a[i])) - fold(static_cast<unsigned char>(b[i]));
        if (d != 0) return d;
    }
    // Equal up to the shorter length: the shorter name sorts first, so "ab" comes before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

class TClassRegistry : public TSortedObjectList {
public:
    // Ignore turns a second registration of an equal name into a no-op that returns -1, which
    // RegisterClass relies on to keep the first.
    TClassRegistry() : TSortedObjectList(DuplicateMode::Ignore) {}
    // The key is the address of the record's Name, so Compare casts both sides to std::string
    // pointers; any key handed to Find must have that form too.
    TKey KeyOf(const TObject* item) const override { return &static_cast<const tRegisterRec*>(item)->Name; }
    int Compare(TKey key1, TKey key2) const override {
        return CompareNoCase(*static_cast<const std::string*>(key1), *static_cast<const std::string*>(key2));
    }
};

TClassRegistry& ClassRegistry() {
    // Built on its first call, and it frees its records because OwnsObjects keeps its default of
    // true.
    static TClassRegistry registry;
    return registry;
}

void WriteClassName(TStream& stream, const std::string& name) {
    const std::string cut = CutClassName(name);
    // CutClassName keeps at most 63 bytes, so the cast to one byte never loses bits.
    const auto length = static_cast<uint8_t>(cut.size());
    stream.WriteBuffer(&length, 1);
    stream.WriteBuffer(cut.data(), length);
}

std::string ReadClassName(TStream& stream) {
    uint8_t length = 0;
    stream.ReadBuffer(&length, 1);
    std::string name(length, '\0');
    stream.ReadBuffer(name.data(), length);
    return name;
}

void WriteInt32LE(TStream& stream, int32_t value) {
    // The byte order is little-endian whatever the host's: -2 is written as FE FF FF FF.
    const auto v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    stream.WriteBuffer(bytes, 4);
}

int32_t ReadInt32LE(TStream& stream) {
    uint8_t b[4] = {};
    stream.ReadBuffer(b, 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

}  // namespace

// ---- TObjectList ----

TObjectList::TObjectList() = default;

TObjectList::~TObjectList() {
    // Inside a destructor the virtual calls resolve to TObjectList's own FreeItem and Clear, not
    // to any override.
    FreeAll();
    TObjectList::Clear();
}

void TObjectList::Error() const { throw EListError("List index out of bounds"); }

TObject* TObjectList::Get(int32_t Index) const {
    if (Index < 0 || Index >= FCount) Error();
    return FList[Index];
}

void TObjectList::SetCapacity(int32_t NewCapacity) {
    if (NewCapacity == FCapacity) return;
    // A capacity below Count would drop items, and a negative value fails the same test because
    // Count is never negative. Only the first FCount pointers are copied.
    if (NewCapacity < FCount || NewCapacity > MaxListSize) Error();
    auto list = std::make_unique<TObject*[]>(static_cast<std::size_t>(NewCapacity));
    std::copy_n(FList.get(), FCount, list.get());
    FList = std::move(list);
    FCapacity = NewCapacity;
}

void TObjectList::SetCount(int32_t NewCount) {
    if (NewCount < 0 || NewCount > MaxListSize) Error();
    if (NewCount > FCapacity) SetCapacity(NewCount);
    // New slots are null; shrinking just forgets the trailing pointers without freeing them.
    if (NewCount > FCount) std::fill(FList.get() + FCount, FList.get() + NewCount, nullptr);
    FCount = NewCount;
}

void TObjectList::FreeAll() {
    // FreeItem is virtual, so each item goes as the list's class decides; Clear then releases the
    // array as well.
    for (int32_t i = 0; i < FCount; ++i) FreeItem(FList[i]);
    Clear();
}

void TObjectList::Grow() {
    // Capacity goes 0, 4, 8, 16, 32, 48: it adds 4 up to 4, 8 from 5 to 8 and 16 above that, and
    // SetCapacity raises Error past MaxListSize.
    const int32_t delta = FCapacity > 8 ? 16 : FCapacity > 4 ? 8 : 4;
    SetCapacity(FCapacity + delta);
}

void TObjectList::Put(int32_t Index, TObject* Item) {
    if (Index < 0 || Index >= FCount) Error();
    // The old pointer is overwritten, never freed, even in an owning list.
    FList[Index] = Item;
}

void TObjectList::FreeItem(TObject* Item) {
    if (OwnsObjects) delete Item;
}

int32_t TObjectList::Add(TObject* Item) {
    if (FCount == FCapacity) Grow();
    FList[FCount] = Item;
    return FCount++;
}

void TObjectList::Clear() {
    FCount = 0;
    FList.reset();
    FCapacity = 0;
}

// A linear search by pointer identity; the first occurrence wins.
int32_t TObjectList::IndexOf(const TObject* Item) const {
    for (int32_t i = 0; i < FCount; ++i)
        if (FList[i] == Item) return i;
    return -1;
}

void TObjectList::InsertAt(int32_t Index, TObject* Item) {
    // Grow may reallocate the array, so the slot address is taken only afterwards. Index is not
    // checked here; callers check it.
    if (FCount == FCapacity) Grow();
    TObject** at = FList.get() + Index;
    // FCount - Index pointers move up one slot, none when Index equals FCount.
    std::memmove(at + 1, at, static_cast<std::size_t>(FCount - Index) * sizeof(TObject*));
    *at = Item;
    ++FCount;
}

void TObjectList::Insert(int32_t Index, TObject* Item) {
    // Index equal to Count is allowed and appends.
    if (Index < 0 || Index > FCount) Error();
    InsertAt(Index, Item);
}

TObject* TObjectList::First() const {
    if (FCount == 0) Error();
    return FList[0];
}

TObject* TObjectList::Last() const {
    if (FCount == 0) Error();
    return FList[FCount - 1];
}

TObject* TObjectList::Adjacent(const TObject* Item, bool Forward) const {
    // A null Item starts a walk: the first item going forward, the last going back, and Error on
    // an empty list.
    if (!Item) return Forward ? First() : Last();
    // IndexOf is virtual, so a sorted list locates Item by its key.
    const int32_t index = IndexOf(Item);
    if (index < 0) throw EListError("tObject " + Item->ClassName() + " not in item list");
    const int32_t next = Forward ? index + 1 : index - 1;
    // Stepping past either end gives null rather than an error.
    return next >= 0 && next < FCount ? FList[next] : nullptr;
}

void TObjectList::WriteData(TStream& Stream) const {
    const uint8_t owns = OwnsObjects ? 1 : 0;
    Stream.WriteBuffer(&owns, 1);
    WriteInt32LE(Stream, FCount);
    for (int32_t i = 0; i < FCount; ++i) {
        const TObject* item = FList[i];
        // A null item has no class, and so no Writer, to write it with.
        if (!item) throw EClassNotFound("Nil Source Class!");
        const std::string name = item->ClassName();
        const tRegisterRec* rec = FindRegisteredClass(name);
        if (!rec) throw EClassNotFound("Source Class <" + name + "> not registered");
        WriteClassName(Stream, name);
        rec->Writer(*item, Stream);
    }
}

void TObjectList::ReadData(TStream& Stream) {
    uint8_t owns = 0;
    Stream.ReadBuffer(&owns, 1);
    // The stream's flag replaces the list's own, so it decides how these items and those already
    // in the list are freed later.
    OwnsObjects = owns != 0;
    const int32_t count = ReadInt32LE(Stream);
    // Written as MaxListSize - FCount so the sum cannot overflow int32; the read items are
    // appended to any already present.
    if (count < 0 || count > MaxListSize - FCount) Error();
    // One allocation for all the items instead of repeated Grow steps.
    if (FCapacity - FCount < count) SetCapacity(FCount + count);
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = ReadClassName(Stream);
        const tRegisterRec* rec = FindRegisteredClass(name);
        if (!rec) throw EClassNotFound("Class <" + name + "> not registered");
        // The unique_ptr owns the object until Add takes it, so a Reader that throws frees it as
        // well.
        std::unique_ptr<TObject> item = rec->Create();
        rec->Reader(*item, Stream);
        // A sorted list may turn the object away (Ignore) or raise (Error); either
        // way it stays ours to free.
        if (Add(item.get()) >= 0) item.release();
    }
}

// ---- TSortedObjectList ----

TSortedObjectList::TSortedObjectList(DuplicateMode Duplicates) : Duplicates(Duplicates) {}

// An item put at a chosen index could break the key order, so this is refused.
void TSortedObjectList::Put(int32_t, TObject*) { throw EListError("Cannot <Put> an Object in a sorted list!"); }

int32_t TSortedObjectList::Add(TObject* Item) {
    int32_t index = 0;
    // Find leaves index at the insertion position whether or not an equal key exists; under Accept
    // the new item goes before the equal ones already there.
    if (Find(KeyOf(Item), index)) {
        if (Duplicates == DuplicateMode::Ignore) return -1;
        if (Duplicates == DuplicateMode::Error) throw EListError("Duplicate Object index");
    }
    InsertAt(index, Item);
    return index;
}

// Add's result is dropped: under Ignore a duplicate is neither placed nor taken over, and the
// caller cannot tell.
void TSortedObjectList::Insert(int32_t, TObject* Item) { Add(Item); }

// The lookup is by key, so the index can belong to a different object with an equal key.
int32_t TSortedObjectList::IndexOf(const TObject* Item) const {
    int32_t index = 0;
    return Find(KeyOf(Item), index) ? index : -1;
}

// With this default, Compare receives TObject pointers as its keys.
TSortedObjectList::TKey TSortedObjectList::KeyOf(const TObject* Item) const { return Item; }

bool TSortedObjectList::Find(TKey Key, int32_t& Index) const {
    int32_t lo = 0;
    int32_t hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = Compare(KeyOf(Get(mid)), Key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Without Accept the first equal item met ends the search, since lo = mid and hi =
                // mid - 1 stop the loop at Index = mid. Under Accept the search goes on leftward
                // to the first equal item: seeking 3 in keys 1 3 3 5, mid 1 is equal so hi = 0,
                // mid 0 is less so lo = 1, and Index is 1.
                if (Duplicates != DuplicateMode::Accept) lo = mid;
            }
        }
    }
    // When nothing is found, lo is where Key belongs: seeking 4 in 1 3 3 5 gives 3.
    Index = lo;
    return found;
}

void TSortedObjectList::WriteData(TStream& Stream) const {
    const auto mode = static_cast<uint8_t>(Duplicates);
    Stream.WriteBuffer(&mode, 1);
    TObjectList::WriteData(Stream);
}

void TSortedObjectList::ReadData(TStream& Stream) {
    uint8_t mode = 0;
    Stream.ReadBuffer(&mode, 1);
    // A value above Error names no DuplicateMode and raises EListError through Error.
    if (mode > static_cast<uint8_t>(DuplicateMode::Error)) Error();
    // Set before the items are read, so the stream's rule decides which of them Add takes.
    Duplicates = static_cast<DuplicateMode>(mode);
    TObjectList::ReadData(Stream);
}

// ---- class registry ----

void RegisterClass(const std::string& Name, TObjectFactory Create, TObjectReader Reader, TObjectWriter Writer) {
    auto rec = std::make_unique<tRegisterRec>();
    // Cut here just as on lookup, so names longer than 63 bytes that share their first 63 bytes
    // count as one class.
    rec->Name = CutClassName(Name);
    rec->Create = std::move(Create);
    rec->Reader = std::move(Reader);
    rec->Writer = std::move(Writer);
    // A name already present in any letter case makes Add return -1, and the unique_ptr then frees
    // the new record.
    if (ClassRegistry().Add(rec.get()) >= 0) rec.release();
}

const tRegisterRec* FindRegisteredClass(const std::string& Name) {
    // Cut the same way as when registering and writing, so a long name read back from a stream
    // still finds its record.
    const std::string key = CutClassName(Name);
    int32_t index = 0;
    // Passes a std::string address, the key form TClassRegistry::Compare casts to.
    if (!ClassRegistry().Find(&key, index)) return nullptr;
    return static_cast<const tRegisterRec*>(ClassRegistry().Get(index));
}

}  // namespace vrln
