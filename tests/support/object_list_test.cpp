/*
 * Tests TObjectList and TSortedObjectList: capacity growth, index checks that throw EListError,
 * which operations free items, walking to neighbours, sorted insertion under each duplicate mode,
 * and streaming through the class registry. TTracked counts its destructions in a caller's int, so
 * each test can tell freed items from items merely dropped. TKeyList orders by the item's int key
 * and TPointerList by the item's address. TBytesStream is an in-memory TStream that the streaming
 * tests write and then rewind by setting Pos to 0. A class must be registered with RegisterClass
 * before WriteData or ReadData can handle its items.
 */
#include "support/object_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace vrln {
namespace {

// An item that counts its own destructions, so ownership is observable.
struct TTracked : TObject {
    // destroyed may be null, in which case destruction is not counted.
    explicit TTracked(int key = 0, int* destroyed = nullptr) : Key(key), Destroyed(destroyed) {}
    ~TTracked() override {
        if (Destroyed) ++*Destroyed;
    }
    std::string ClassName() const override { return "TTracked"; }
    int Key;
    int* Destroyed;
};

// Sorted by the integer key.
class TKeyList : public TSortedObjectList {
public:
    using TSortedObjectList::TSortedObjectList;
    // The key is the address of the item's Key field, and Compare dereferences it back to an int.
    TKey KeyOf(const TObject* item) const override { return &static_cast<const TTracked*>(item)->Key; }
    int Compare(TKey key1, TKey key2) const override {
        // The sign of the difference gives the order, e.g. keys 3 and 5 give -2.
        return *static_cast<const int*>(key1) - *static_cast<const int*>(key2);
    }
};

// Sorted by the object pointer itself, the default key.
class TPointerList : public TSortedObjectList {
public:
    // Error mode makes adding the same pointer twice throw.
    TPointerList() : TSortedObjectList(DuplicateMode::Error) {}
    int Compare(TKey key1, TKey key2) const override {
        // std::less gives a total order even over pointers to unrelated objects, which the
        // built-in < does not guarantee.
        return std::less<TKey>()(key1, key2) ? -1 : key1 == key2 ? 0 : 1;
    }
};

// A growable in-memory stream for the persistence tests.
class TBytesStream : public TStream {
public:
    // Bytes holds everything written, and Pos is the offset for the next read or write.
    std::string Bytes;
    int64_t Pos = 0;
    int32_t Read(void* buffer, int32_t count) override {
        // A read returns at most the bytes left after Pos, so at the end it returns 0.
        const auto n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(Bytes.size()) - Pos));
        std::memcpy(buffer, Bytes.data() + Pos, static_cast<size_t>(n));
        Pos += n;
        return n;
    }
    int32_t Write(const void* buffer, int32_t count) override {
        // replace overwrites count bytes from Pos and extends the string when the write runs past
        // its end, e.g. 4 bytes at Pos 6 of a 6-byte buffer are appended.
        Bytes.replace(static_cast<size_t>(Pos), static_cast<size_t>(count), static_cast<const char*>(buffer),
                      static_cast<size_t>(count));
        Pos += count;
        return count;
    }
    int64_t Seek(int64_t offset, uint16_t origin) override {
        // The origin picks the base: the start, the current Pos, or otherwise the end of Bytes.
        Pos = origin == soFromBeginning ? offset : origin == soFromCurrent ? Pos + offset : Bytes.size() + offset;
        return Pos;
    }
};

// Every listed item must be a TTracked, because the cast is not checked.
std::vector<int> Keys(const TObjectList& list) {
    std::vector<int> keys;
    for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(static_cast<TTracked*>(list.Get(i))->Key);
    return keys;
}

// Each new item goes to the list, which frees it on destruction when OwnsObjects is set.
void AddKeys(TObjectList& list, std::initializer_list<int> keysToAdd, int* destroyed = nullptr) {
    for (int k : keysToAdd) list.Add(new TTracked(k, destroyed));
}

TEST(ObjectList, CapacityGrowsByFourEightThenSixteen) {
    TObjectList list;
    // One stack object is added 50 times, so the list must not own it.
    list.OwnsObjects = false;
    TTracked item;
    std::vector<int32_t> seen;
    for (int i = 0; i < 50; ++i) {
        list.Add(&item);
        // Only changes in capacity are recorded.
        if (seen.empty() || seen.back() != list.Capacity()) seen.push_back(list.Capacity());
    }
    // Capacity goes 4, 8, 16 and then grows by 16: 50 items need 64.
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 16, 32, 48, 64}));
    EXPECT_EQ(list.Count(), 50);
}

TEST(ObjectList, InsertMovesFollowingItemsAndChecksIndex) {
    int destroyed = 0;
    TObjectList list;
    AddKeys(list, {1, 2, 3}, &destroyed);
    list.Insert(1, new TTracked(9, &destroyed));
    // Inserting at index Count is allowed and appends.
    list.Insert(list.Count(), new TTracked(7, &destroyed));  // at Count: appends
    list.Insert(0, new TTracked(0, &destroyed));
    EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 9, 2, 3, 7}));

    TTracked outside;
    // Count + 1 and -1 are both out of range. The list stays unchanged and does not take the
    // rejected item.
    EXPECT_THROW(list.Insert(list.Count() + 1, &outside), EListError);
    EXPECT_THROW(list.Insert(-1, &outside), EListError);
    EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 9, 2, 3, 7}));
    // Nothing is freed yet, because the list that owns the six items is still alive.
    EXPECT_EQ(destroyed, 0);
}

TEST(ObjectList, IndexChecksOnGetPutFirstLast) {
    TObjectList list;
    // On an empty list, First, Last and Get(0) all throw.
    EXPECT_THROW(list.First(), EListError);
    EXPECT_THROW(list.Last(), EListError);
    EXPECT_THROW(list.Get(0), EListError);
    AddKeys(list, {5, 6});
    EXPECT_EQ(static_cast<TTracked*>(list.First())->Key, 5);
    EXPECT_EQ(static_cast<TTracked*>(list.Last())->Key, 6);
    EXPECT_THROW(list.Get(2), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Put(2, nullptr), EListError);
    EXPECT_THROW(list.Put(-1, nullptr), EListError);
}

TEST(ObjectList, PutReplacesWithoutFreeing) {
    int destroyed = 0;
    TTracked replaced(1, &destroyed);
    {
        TObjectList list;
        list.Add(&replaced);
        // Put replaces the key-1 stack object without freeing it.
        list.Put(0, new TTracked(2, &destroyed));
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(Keys(list), (std::vector<int>{2}));
    }
    // This check runs while replaced is still in scope, so the single count came from the list
    // freeing key 2.
    EXPECT_EQ(destroyed, 1);  // only the item still listed
}

TEST(ObjectList, ClearFreesNothingDestructionFreesAll) {
    int destroyed = 0;
    std::vector<std::unique_ptr<TTracked>> keep;
    {
        TObjectList list;
        for (int i = 0; i < 3; ++i) {
            keep.push_back(std::make_unique<TTracked>(i, &destroyed));
            list.Add(keep.back().get());
        }
        // Clear resets both Count and Capacity to 0 without freeing. The items stay owned by the
        // unique_ptrs in keep.
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Capacity(), 0);
        EXPECT_EQ(destroyed, 0);
        AddKeys(list, {7, 8}, &destroyed);
        list.Add(nullptr);  // a null item is skipped by FreeItem
    }
    // Only the two items from AddKeys were freed. The items in keep are destroyed later, after
    // this check.
    EXPECT_EQ(destroyed, 2);
}

TEST(ObjectList, NonOwningListFreesNothing) {
    int destroyed = 0;
    TTracked a(1, &destroyed), b(2, &destroyed);
    {
        TObjectList list;
        list.OwnsObjects = false;
        list.Add(&a);
        list.Add(&b);
        // FreeAll empties the list, but with OwnsObjects false it destroys nothing.
        list.FreeAll();
        EXPECT_EQ(list.Count(), 0);
        list.Add(&a);
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(ObjectList, FreeAllFreesOwnedItemsAndEmpties) {
    int destroyed = 0;
    TObjectList list;
    AddKeys(list, {1, 2, 3}, &destroyed);
    // FreeAll frees each owned item and also releases the capacity.
    list.FreeAll();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(ObjectList, AdjacentWalksBothWays) {
    TObjectList list;
    AddKeys(list, {10, 20, 30});
    TObject* first = list.Get(0);
    TObject* middle = list.Get(1);
    TObject* last = list.Get(2);
    struct Case {
        TObject* From;
        bool Forward;
        TObject* Expected;
    } cases[] = {
        {nullptr, true, first}, {nullptr, false, last}, {first, true, middle},
        {middle, false, first}, {last, true, nullptr},  {first, false, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(list.Adjacent(c.From, c.Forward), c.Expected);

    TTracked stranger;
    // An item not in the list throws, and the message includes its ClassName.
    try {
        list.Adjacent(&stranger, true);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "tObject TTracked not in item list");
    }
    TObjectList empty;
    // On an empty list even a null start throws.
    EXPECT_THROW(empty.Adjacent(nullptr, true), EListError);
}

TEST(ObjectList, IndexOfFindsFirstPositionOfThatVeryObject) {
    TObjectList list;
    list.OwnsObjects = false;
    // a and b have equal keys, but IndexOf compares identity, so each is found at its own first
    // position.
    TTracked a(1), b(1);
    list.Add(&b);
    list.Add(&a);
    list.Add(&a);
    EXPECT_EQ(list.IndexOf(&a), 1);
    EXPECT_EQ(list.IndexOf(&b), 0);
    TTracked c(1);
    // c has key 1 like a and b, but as a different object it is not found.
    EXPECT_EQ(list.IndexOf(&c), -1);
}

TEST(ObjectList, CapacityAndCountLimits) {
    TObjectList list;
    list.OwnsObjects = false;
    TTracked item;
    list.SetCapacity(10);
    EXPECT_EQ(list.Capacity(), 10);
    for (int i = 0; i < 3; ++i) list.Add(&item);
    // Capacity cannot drop below Count (3) or rise above MaxListSize, and a refused change leaves
    // it at 10.
    EXPECT_THROW(list.SetCapacity(2), EListError);
    EXPECT_THROW(list.SetCapacity(MaxListSize + 1), EListError);
    EXPECT_EQ(list.Capacity(), 10);
    // Shrinking to exactly Count is allowed and keeps the items.
    list.SetCapacity(3);
    EXPECT_EQ(list.Capacity(), 3);
    EXPECT_EQ(list.Get(2), &item);

    EXPECT_THROW(list.SetCount(-1), EListError);
    EXPECT_THROW(list.SetCount(MaxListSize + 1), EListError);
    // Raising Count past Capacity grows Capacity to match and fills the new slots with null.
    list.SetCount(6);
    EXPECT_EQ(list.Capacity(), 6);
    EXPECT_EQ(list.Get(2), &item);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(list.Get(i), nullptr);
}

TEST(ObjectList, SetCountDownDropsWithoutFreeing) {
    int destroyed = 0;
    TTracked dropped(2, &destroyed);
    {
        TObjectList list;
        AddKeys(list, {1}, &destroyed);
        list.Add(&dropped);
        // Lowering Count drops the stack item without freeing it, and Capacity stays at 4.
        list.SetCount(1);
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(list.Capacity(), 4);
    }
    // Only the key-1 item was freed by the list. dropped is destroyed by its own scope, after this
    // check.
    EXPECT_EQ(destroyed, 1);
}

// ---- sorted lists ----

TEST(SortedObjectList, KeepsKeyOrderAndIgnoresInsertIndex) {
    TKeyList list(DuplicateMode::Error);
    AddKeys(list, {5, 1, 9, 3, 7, 2, 8});
    // The index given to Insert is ignored, and items are placed by key.
    list.Insert(0, new TTracked(6));
    list.Insert(list.Count(), new TTracked(0));
    EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
}

TEST(SortedObjectList, FindReportsWhereTheKeyIsOrBelongs) {
    TKeyList list(DuplicateMode::Error);
    AddKeys(list, {10, 20, 30, 40});
    struct Case {
        int Key;
        bool Found;
        int32_t Index;
    } cases[] = {{5, false, 0}, {10, true, 0}, {15, false, 1}, {30, true, 2}, {40, true, 3}, {45, false, 4}};
    for (const Case& c : cases) {
        // The -7 seed shows that Find writes index in every case.
        int32_t index = -7;
        EXPECT_EQ(list.Find(&c.Key, index), c.Found) << c.Key;
        EXPECT_EQ(index, c.Index) << c.Key;
    }
    TKeyList empty(DuplicateMode::Accept);
    int32_t index = -7;
    const int key = 1;
    EXPECT_FALSE(empty.Find(&key, index));
    // An empty list gives insertion point 0.
    EXPECT_EQ(index, 0);
}

TEST(SortedObjectList, IgnoreLeavesDuplicateWithTheCaller) {
    int destroyed = 0;
    auto duplicate = std::make_unique<TTracked>(2, &destroyed);
    {
        TKeyList list(DuplicateMode::Ignore);
        AddKeys(list, {1, 2, 3}, &destroyed);
        // Ignore mode refuses an equal key with -1 from Add, and Insert refuses it too. The list
        // does not take ownership.
        EXPECT_EQ(list.Add(duplicate.get()), -1);
        list.Insert(0, duplicate.get());
        EXPECT_EQ(list.Count(), 3);
        // In a sorted list IndexOf searches by key, so it finds the listed item with key 2.
        EXPECT_EQ(list.IndexOf(duplicate.get()), 1);  // an equal key, not that object
        EXPECT_NE(list.Get(1), duplicate.get());
    }
    EXPECT_EQ(destroyed, 3);  // the duplicate was never the list's
}

TEST(SortedObjectList, ErrorRaisesOnDuplicateAndKeepsList) {
    TKeyList list(DuplicateMode::Error);
    AddKeys(list, {1, 2, 3});
    TTracked duplicate(2);
    try {
        // The item is a stack object; the throw leaves it with the caller, and the list stays
        // unchanged.
        list.Add(&duplicate);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Duplicate Object index");
    }
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));
}

TEST(SortedObjectList, AcceptPutsEachNewDuplicateBeforeTheEarlierOnes) {
    TKeyList list(DuplicateMode::Accept);
    list.OwnsObjects = false;
    TTracked a(5), b(5), c(5), low(1), high(9);
    for (TTracked* t : {&high, &a, &low, &b, &c}) list.Add(t);
    std::vector<TObject*> order;
    for (int32_t i = 0; i < list.Count(); ++i) order.push_back(list.Get(i));
    // With equal keys a, b and c, each new item goes before the earlier ones, giving c, b, a.
    EXPECT_EQ(order, (std::vector<TObject*>{&low, &c, &b, &a, &high}));
    // IndexOf searches by key, so it returns 1, where c sits, rather than a's own index of 3.
    EXPECT_EQ(list.IndexOf(&a), 1);  // the first item with an equal key
}

// Put would break the key order, so a sorted list throws, and the item keeps its place.
TEST(SortedObjectList, PutIsRefused) {
    TKeyList list(DuplicateMode::Accept);
    AddKeys(list, {1});
    TTracked other(0);
    try {
        list.Put(0, &other);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Cannot <Put> an Object in a sorted list!");
    }
    EXPECT_EQ(Keys(list), (std::vector<int>{1}));
}

TEST(SortedObjectList, DefaultKeyIsTheObjectItself) {
    TPointerList list;
    list.OwnsObjects = false;
    // The vector's elements are contiguous, so their addresses ascend with the index and the
    // sorted order is 0 to 5.
    std::vector<TTracked> items(6);
    for (int i : {3, 0, 5, 1, 4, 2}) list.Add(&items[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.IndexOf(&items[i]), i);
    // The same pointer is an equal key, so Error mode throws.
    EXPECT_THROW(list.Add(&items[2]), EListError);
    TTracked stranger;
    EXPECT_EQ(list.IndexOf(&stranger), -1);
    EXPECT_THROW(list.Adjacent(&stranger, true), EListError);
    EXPECT_EQ(list.Adjacent(&items[4], true), &items[5]);
}

// ---- persistence ----

struct TPersisted : TTracked {
    using TTracked::TTracked;
    // ClassName is the name WriteData stores and ReadData looks up in the registry.
    std::string ClassName() const override { return "TPersisted"; }
};

// This class is never registered, so writing it must fail.
struct TNotRegistered : TTracked {
    std::string ClassName() const override { return "TNotRegistered"; }
};

// The reader and writer store Key as a single byte, e.g. key 3 becomes 0x03. Each streaming test
// calls this, and the registry tests show that a repeated registration keeps the first one.
void RegisterPersisted() {
    RegisterClass(
        "TPersisted", [] { return std::make_unique<TPersisted>(); },
        [](TObject& object, TStream& stream) {
            uint8_t key = 0;
            stream.ReadBuffer(&key, 1);
            static_cast<TPersisted&>(object).Key = key;
        },
        [](const TObject& object, TStream& stream) {
            const auto key = static_cast<uint8_t>(static_cast<const TPersisted&>(object).Key);
            stream.WriteBuffer(&key, 1);
        });
}

TEST(ObjectListStreaming, WritesTheDocumentedLayoutAndReadsItBack) {
    RegisterPersisted();
    TKeyList list(DuplicateMode::Accept);
    for (int k : {3, 1, 2}) list.Add(new TPersisted(k));
    TBytesStream stream;
    // The sorted layout is: the duplicate mode byte, the OwnsObjects byte, a 4-byte little-endian
    // count, then for each item a name-length byte, the name and the item's own data. Items are
    // written in key order 1, 2, 3, and 0x0A is the 10 bytes of "TPersisted".
    list.WriteData(stream);
    const std::string item1 = std::string("\x0A") + "TPersisted" + '\x01';
    const std::string item2 = std::string("\x0A") + "TPersisted" + '\x02';
    const std::string item3 = std::string("\x0A") + "TPersisted" + '\x03';
    EXPECT_EQ(stream.Bytes, std::string("\x01\x01\x03\x00\x00\x00", 6) + item1 + item2 + item3);

    stream.Pos = 0;
    TKeyList copy(DuplicateMode::Error);
    copy.OwnsObjects = false;
    AddKeys(copy, {0});
    // ReadData takes the duplicate mode and OwnsObjects from the stream, yet keeps the existing
    // key-0 item and merges the new items by key.
    copy.ReadData(stream);
    EXPECT_EQ(copy.Duplicates, DuplicateMode::Accept);
    EXPECT_TRUE(copy.OwnsObjects);
    EXPECT_EQ(Keys(copy), (std::vector<int>{0, 1, 2, 3}));
    // Each item is rebuilt through its registered factory, so its ClassName is restored.
    EXPECT_EQ(copy.Get(1)->ClassName(), "TPersisted");
}

TEST(ObjectListStreaming, PlainListRoundTripKeepsOrder) {
    RegisterPersisted();
    TObjectList list;
    list.OwnsObjects = false;
    TPersisted a(9), b(4);
    list.Add(&a);
    list.Add(&b);
    TBytesStream stream;
    list.WriteData(stream);
    // A plain list writes no mode byte: OwnsObjects (0 here) and then the count 2.
    EXPECT_EQ(stream.Bytes.substr(0, 5), std::string("\x00\x02\x00\x00\x00", 5));
    stream.Pos = 0;
    TObjectList copy;
    copy.ReadData(stream);
    // OwnsObjects is taken from the stream, which recorded false.
    EXPECT_FALSE(copy.OwnsObjects);
    EXPECT_EQ(Keys(copy), (std::vector<int>{9, 4}));
    copy.OwnsObjects = true;  // the objects read are ours to free
}

TEST(ObjectListStreaming, ReadingIntoAnIgnoringListDropsDuplicatesWithoutLeaking) {
    RegisterPersisted();
    TKeyList source(DuplicateMode::Accept);
    for (int k : {1, 1, 2}) source.Add(new TPersisted(k));
    TBytesStream stream;
    source.WriteData(stream);
    // The first byte is the mode, so patching it makes the reading list refuse the second key-1
    // item.
    stream.Bytes[0] = static_cast<char>(DuplicateMode::Ignore);
    stream.Pos = 0;
    TKeyList list(DuplicateMode::Accept);
    list.ReadData(stream);
    EXPECT_EQ(list.Duplicates, DuplicateMode::Ignore);
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2}));
}

TEST(ObjectListStreaming, ClassRegistryErrors) {
    RegisterPersisted();
    struct Case {
        TObject* Item;
        const char* Message;
    };
    TNotRegistered stranger;
    for (const Case& c :
         {Case{nullptr, "Nil Source Class!"}, Case{&stranger, "Source Class <TNotRegistered> not registered"}}) {
        TObjectList list;
        list.OwnsObjects = false;
        list.Add(c.Item);
        TBytesStream stream;
        try {
            list.WriteData(stream);
            FAIL() << "no exception for " << c.Message;
        } catch (const EClassNotFound& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }

    TBytesStream stream;
    // The 13 bytes are OwnsObjects, a count of 1, a name length of 7 and the 7-byte unknown name.
    stream.Bytes = std::string("\x01\x01\x00\x00\x00\x07TNobody", 13);
    TObjectList list;
    try {
        list.ReadData(stream);
        FAIL() << "no exception";
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class <TNobody> not registered");
    }
    // The failed read leaves the list empty.
    EXPECT_EQ(list.Count(), 0);
}

TEST(ObjectListStreaming, NegativeOrTruncatedCountIsAnError) {
    TBytesStream negative;
    // The 4-byte count is -1, which is rejected with EListError.
    negative.Bytes = std::string("\x01\xFF\xFF\xFF\xFF", 5);
    TObjectList list;
    EXPECT_THROW(list.ReadData(negative), EListError);
    TBytesStream truncated;
    // Only 2 of the 4 count bytes are present, so the short read throws EReadError.
    truncated.Bytes = std::string("\x01\x02\x00", 3);
    EXPECT_THROW(list.ReadData(truncated), EReadError);
}

TEST(ClassRegistry, NamesCompareWithoutCaseAndFirstRegistrationWins) {
    RegisterClass(
        "TCaseProbe", [] { return std::make_unique<TTracked>(1); }, nullptr, nullptr);
    RegisterClass(
        "tcaseprobe", [] { return std::make_unique<TTracked>(2); }, nullptr, nullptr);
    // Lookup ignores case. The second registration differs only in case, so it is ignored and its
    // factory is never used.
    const tRegisterRec* rec = FindRegisteredClass("TCASEPROBE");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Name, "TCaseProbe");
    EXPECT_EQ(static_cast<TTracked*>(rec->Create().get())->Key, 1);
    // A name that is only a prefix of a registered one is not found.
    EXPECT_EQ(FindRegisteredClass("TCaseProb"), nullptr);
}

TEST(ClassRegistry, LongNamesAreCutTo63Bytes) {
    struct TLong : TPersisted {
        std::string ClassName() const override { return std::string(70, 'L'); }
    };
    // The reader and writer do nothing, so each item writes only its name.
    RegisterClass(
        std::string(70, 'L'), [] { return std::make_unique<TLong>(); }, [](TObject&, TStream&) {},
        [](const TObject&, TStream&) {});
    EXPECT_NE(FindRegisteredClass(std::string(63, 'l')), nullptr);
    // The stored name is 63 bytes. Lookups with 63 lower-case or 66 upper-case letters both
    // succeed, so longer query names are cut the same way.
    EXPECT_NE(FindRegisteredClass(std::string(66, 'L')), nullptr);

    TObjectList list;
    list.Add(new TLong);
    TBytesStream stream;
    list.WriteData(stream);
    // The length byte 0x3F is 63: the written name is cut too.
    EXPECT_EQ(stream.Bytes, std::string("\x01\x01\x00\x00\x00\x3F", 6) + std::string(63, 'L'));
    stream.Pos = 0;
    TObjectList copy;
    copy.ReadData(stream);
    ASSERT_EQ(copy.Count(), 1);
    // The 63-byte name read back resolves to the registered factory, which creates a TLong.
    EXPECT_NE(dynamic_cast<TLong*>(copy.Get(0)), nullptr);
}

}  // namespace
}  // namespace vrln
