/*
 * Extracts one archive through the shared zip component and turns what happened into a verdict.
 * Install swaps three of the component's handlers and its dialog service for scoped replacements
 * that chain to whatever was there, and each is undone when Install returns or throws. The
 * handlers only set memberFailed and noSpace and write status text. After UnZip, those flags, any
 * caught exception and whether a dialog was answered choose among ivUnreadable, ivDiskFull,
 * ivIncomplete and ivInstalled.
 */
#include "app/archive_installer.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/drives.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln {

namespace {

// The component's questions while an archive installs: answered as when nobody is
// there, and remembered. Cursor changes still reach the user's service.
class TComponentBoxes : public TDialogService {
public:
    // Every question marks the archive incomplete through Asked, whatever answer the unattended
    // service gives.
    TDialogAnswer Ask(const TDialogQuestion& Question) override {
        Asked = true;
        return FUnattended.Ask(Question);
    }
    void CursorChanged(TCursor Cursor) override {
        // User is whatever service was in place before; it may be null, and cursor changes are
        // then dropped.
        if (User) User->CursorChanged(Cursor);
    }

    std::shared_ptr<TDialogService> User;
    bool Asked = false;

private:
    TUnattendedDialogs FUnattended;
};

// TComponentBoxes in place of the user's service for the life of the object.
class TQuietComponent {
public:
    // SetDialogService hands back the service it replaces, kept in User so cursor changes can be
    // forwarded and the destructor can put it back.
    TQuietComponent() : FBoxes(std::make_shared<TComponentBoxes>()) { FBoxes->User = SetDialogService(FBoxes); }
    ~TQuietComponent() { SetDialogService(std::move(FBoxes->User)); }
    TQuietComponent(const TQuietComponent&) = delete;
    TQuietComponent& operator=(const TQuietComponent&) = delete;

    bool Asked() const { return FBoxes->Asked; }

private:
    std::shared_ptr<TComponentBoxes> FBoxes;
};

// An event handler of the component replaced for the life of the object.
template <typename Handler>
class THandlerInPlace {
public:
    // The replacement lambda has already copied the old handler before this runs, so exchange both
    // saves it here and installs the chaining lambda.
    THandlerInPlace(Handler& Slot, Handler Replacement) : FSlot(Slot), FSaved(std::exchange(Slot, Replacement)) {}
    ~THandlerInPlace() { FSlot = std::move(FSaved); }
    THandlerInPlace(const THandlerInPlace&) = delete;
    THandlerInPlace& operator=(const THandlerInPlace&) = delete;

private:
    Handler& FSlot;
    Handler FSaved;
};

// A quota exceeded counts as a full disk, like ENOSPC.
bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace

TInstallVerdict TArchiveInstaller::Install(const std::string& Folder, const std::string& Archive,
                                           const std::string& DestDir) {
    bool memberFailed = false;
    bool noSpace = false;
    const auto nameFailure = [&](int index) {
        memberFailed = true;
        const TZipHeaderInfo& member = FReader.Entry(index);
        FStatusBar.SetSimpleText("Le fichier " + member.Directory() + member.FileName() + " de " + Archive +
                                 " n'a pas pu être installé.");
    };

    // Each handler calls the one it replaces first.
    const THandlerInPlace<TBadCRC> badCrc(
        FReader.OnBadCRC,
        [&, previous = FReader.OnBadCRC](TObject* sender, int32_t calcCrc, int32_t storedCrc, int fileIndex) {
            if (previous) previous(sender, calcCrc, storedCrc, fileIndex);
            nameFailure(fileIndex);
        });
    const THandlerInPlace<TSkippingFile> skipping(
        FReader.OnSkippingFile,
        [&, previous = FReader.OnSkippingFile](TObject* sender, TSkipReason reason, const std::string& fName,
                                               int fileIndex, bool& retry) {
            if (previous) previous(sender, reason, fName, fileIndex, retry);
            nameFailure(fileIndex);
        });
    const THandlerInPlace<TStartUnzipInfo> startInfo(
        FReader.OnStartUnZipInfo,
        [&, previous = FReader.OnStartUnZipInfo](TObject* sender, int numFiles, int64_t totalBytes, bool& stopNow) {
            if (previous) previous(sender, numFiles, totalBytes, stopNow);
            // Unknown free space leaves noSpace false and extraction goes ahead; 5,000,000
            // declared bytes against 4,000,000 free sets noSpace and stops before writing.
            const std::optional<uint64_t> space = DiskFreeSpace(DestDir);
            noSpace = space && static_cast<uint64_t>(totalBytes) > *space;
            // The OR keeps a stop already asked by the component's own handler.
            stopNow = stopNow || noSpace;
        });
    const TQuietComponent quiet;
    FReader.SetZipName(Folder + Archive);
    FReader.SetDestDir(DestDir);
    try {
        FReader.UnZip();
    } catch (const ECantWriteUCF& e) {
        // Only out-of-space write errors are absorbed; a throw from this handler is not caught by
        // the Exception clause below.
        if (!IsNoSpace(e.ErrorCode())) throw;
        noSpace = true;
    } catch (const Exception&) {
        FStatusBar.SetSimpleText("L'archive " + Archive + " n'a pas pu être lue.");
        return TInstallVerdict::ivUnreadable;
    }
    if (noSpace) {
        FStatusBar.SetSimpleText("Le disque est plein : " + Archive + " n'a pas pu être installé.");
        return TInstallVerdict::ivDiskFull;
    }
    // A dialog answered unattended counts like a failed member.
    return memberFailed || quiet.Asked() ? TInstallVerdict::ivIncomplete : TInstallVerdict::ivInstalled;
}

}  // namespace vrln
