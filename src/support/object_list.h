// Growable lists of object references.
//
// TObjectList holds raw, non-owning pointers in a plain array and frees an item only
// in FreeItem, and only while OwnsObjects is set (so FreeAll and destruction free the
// items of an owning list; Clear, Put, SetCount never free anything). That keeps the
// list usable both as the owner of its members and as a second view of someone else's.
// The destructor frees through TObjectList::FreeItem: a descendant that overrides
// FreeItem calls FreeAll in its own destructor.
//
// TSortedObjectList keeps its items ordered by Compare of their keys, finds them by
// binary search and applies a duplicates rule. Descendants supply Compare and may
// replace KeyOf, whose default key is the object pointer itself.
//
// Both lists can write themselves to a TStream and read themselves back through a
// registry of classes (RegisterClass). Class names are matched without regard to the
// case of A-Z and cut to 63 bytes, at a UTF-8 character boundary, so that the name's
// length always fits the one-byte length field of the stream layout. There is no
// filer framework here to declare a binary property through, so callers call
// WriteData/ReadData themselves. An object that ReadData creates and the list then
// turns away (a duplicate under Ignore or Error) is freed, not leaked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/exception.h"
#include "support/object.h"

namespace vrln {

class TStream;

VRLN_DECLARE_EXCEPTION(EListError, Exception);
VRLN_DECLARE_EXCEPTION(EClassNotFound, EStreamError);

// Largest Count or Capacity a list accepts.
constexpr int32_t MaxListSize = 536870910;

class TObjectList : public TObject {
public:
    TObjectList();
    ~TObjectList() override;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    std::string ClassName() const override { return "TObjectList"; }

    bool OwnsObjects = true;

    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return FCapacity; }

    TObject* Get(int32_t Index) const;
    TObject* operator[](int32_t Index) const { return Get(Index); }
    void SetCapacity(int32_t NewCapacity);
    void SetCount(int32_t NewCount);
    void FreeAll();

    [[noreturn]] virtual void Error() const;
    virtual void Grow();
    virtual void Put(int32_t Index, TObject* Item);
    virtual void FreeItem(TObject* Item);
    virtual int32_t Add(TObject* Item);
    virtual void Clear();
    virtual int32_t IndexOf(const TObject* Item) const;
    virtual void Insert(int32_t Index, TObject* Item);
    virtual void ReadData(TStream& Stream);
    virtual void WriteData(TStream& Stream) const;
    virtual TObject* First() const;
    virtual TObject* Last() const;
    virtual TObject* Adjacent(const TObject* Item, bool Forward) const;

protected:
    // Stores Item at Index (0..Count), moving the following items up in one block.
    void InsertAt(int32_t Index, TObject* Item);

private:
    std::unique_ptr<TObject*[]> FList;
    int32_t FCount = 0;
    int32_t FCapacity = 0;
};

enum class DuplicateMode : uint8_t { Ignore = 0, Accept = 1, Error = 2 };

class TSortedObjectList : public TObjectList {
public:
    using TKey = const void*;

    explicit TSortedObjectList(DuplicateMode Duplicates);

    std::string ClassName() const override { return "TSortedObjectList"; }

    DuplicateMode Duplicates;

    void Put(int32_t Index, TObject* Item) override;
    // Places Item by its key; with Ignore and an equal key present, the list is left
    // unchanged, Item is not taken over and -1 is returned.
    int32_t Add(TObject* Item) override;
    int32_t IndexOf(const TObject* Item) const override;
    // Index is ignored: the key decides the position.
    void Insert(int32_t Index, TObject* Item) override;
    void ReadData(TStream& Stream) override;
    void WriteData(TStream& Stream) const override;

    virtual TKey KeyOf(const TObject* Item) const;
    // Negative, zero or positive as Key1 (the listed item's) sorts before, with or
    // after Key2 (the one being placed or sought).
    virtual int Compare(TKey Key1, TKey Key2) const = 0;
    virtual bool Find(TKey Key, int32_t& Index) const;
};

// Class registry used by ReadData/WriteData: how to create an instance of a class by
// name and how to move one object's own data to and from a stream.
using TObjectFactory = std::function<std::unique_ptr<TObject>()>;
using TObjectReader = std::function<void(TObject& Object, TStream& Stream)>;
using TObjectWriter = std::function<void(const TObject& Object, TStream& Stream)>;

struct tRegisterRec : TObject {
    std::string Name;
    TObjectFactory Create;
    TObjectReader Reader;
    TObjectWriter Writer;
};

// Registers a class under Name (cut to 63 bytes); a name already present, in any
// letter case, keeps its first registration.
void RegisterClass(const std::string& Name, TObjectFactory Create, TObjectReader Reader, TObjectWriter Writer);
// The registration for Name, compared without case, or null.
const tRegisterRec* FindRegisteredClass(const std::string& Name);

}  // namespace vrln
