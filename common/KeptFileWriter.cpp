/*
 * Writes a file the user keeps by one of three ways, chosen at construction from what the resolved
 * target is. The first way renames a locked temporary file over a regular file. The second
 * rewrites the file in place, guarded by a locked copy of its old contents. The third writes
 * straight into a FIFO or character device. The constructor opens one way and records the first
 * errno through fail, getStream hands out a buffered Stream over that way's descriptor, and commit
 * flushes, checks and puts the contents in place; without a commit the destructor undoes an
 * in-place rewrite and removes the temporary file.
 */
#include "common/KeptFileWriter.h"

#include "common/LanguageManager.h"
#include "platform/FileIdentity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
    // Hidden temporary names and old-contents copies both take the form "." + name + infix + hex
    // digits, and isHiddenTemporaryFor and removeLeftovers match them by that prefix.
    constexpr const char* hiddenTempInfix = ".tmp-";
    constexpr const char* oldContentsInfix = ".old-";
    // Stream's buffer size: bytes that would overflow the buffer flush it first, and a single
    // write at least this large goes straight to the descriptor.
    constexpr size_t streamBufferBytes = 1 << 16;
    // A FIFO whose reader takes nothing for this long fails the save rather
    // than holding the thread (a quit waits for the cache's save).
    constexpr int specialFileStallMs = 2000;

    // Built from the name as given, not the resolved one, so removeLeftovers finds the copy beside
    // the kept name.
    juce::String oldContentsPrefixFor (const juce::String& name)
    {
        return "." + name + oldContentsInfix;
    }

    // Writes all bytes at the descriptor's position; a descriptor that does
    // not wait is waited for with poll, for a bounded time.
    int writeAll (int fd, const char* data, size_t size)
    {
        // write may take only part of the bytes, so each partial write advances data and shrinks
        // size until nothing is left.
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n > 0)
            {
                data += n;
                size -= (size_t) n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A non-blocking descriptor, such as openSpecial's, reports EAGAIN when full; the loop
            // then waits up to specialFileStallMs for room and retries.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                pollfd p { fd, POLLOUT, 0 };
                const int ready = ::poll (&p, 1, specialFileStallMs);
                if (ready > 0 && (p.revents & POLLOUT) != 0)
                    continue;
                // A poll timeout (ready 0) becomes EAGAIN, which describeError words as the
                // special file no longer taking data; an error flag on the descriptor becomes
                // EPIPE.
                return ready == 0 ? EAGAIN : (p.revents & POLLERR) != 0 ? EPIPE : (errno != 0 ? errno : EIO);
            }
            // A write that returns 0 for a non-zero size sets no errno, so it is reported as EIO.
            return n < 0 ? errno : EIO;
        }
        return 0;
    }

    // Copies what fd `from` holds, from its start, to fd `to` from its start,
    // and cuts `to` to that length. 0 or the errno.
    // The old contents of an in-place rewrite name the file they were taken
    // from (device and inode) in an extended attribute: a start puts them
    // back only into that same file, never into whatever a name leads to
    // later, and never from a file of that name that is not such a copy.
    constexpr const char* copyOfAttribute = "user.dravik.copy-of";

    // Device and inode as two decimal numbers joined by a colon, e.g. device 2049 and inode 131
    // give "2049:131"; both the mark and the check compare this text.
    juce::String identityOf (const struct stat& info)
    {
        return juce::String ((juce::uint64) info.st_dev) + ":" + juce::String ((juce::uint64) info.st_ino);
    }

    // The result of fsetxattr is not checked: if the mark cannot be set, isCopyOf later finds no
    // attribute and never matches that copy.
    void markAsCopyOf (int copyFd, const struct stat& original)
    {
        const auto id = identityOf (original);
        ::fsetxattr (copyFd, copyOfAttribute, id.toRawUTF8(), id.getNumBytesAsUTF8(), 0);
    }

    bool isCopyOf (int copyFd, const struct stat& file)
    {
        // A missing attribute gives a length of -1, and an empty one 0; either way the file does
        // not count as a copy.
        char value[64] = {};
        const auto length = ::fgetxattr (copyFd, copyOfAttribute, value, sizeof (value) - 1);
        return length > 0 && juce::String::fromUTF8 (value, (int) length) == identityOf (file);
    }

    int copyDescriptor (int from, int to)
    {
        // Both descriptors are rewound, since either may sit anywhere, e.g. a target the rewrite
        // has already written into.
        if (::lseek (from, 0, SEEK_SET) < 0 || ::lseek (to, 0, SEEK_SET) < 0)
            return errno;
        char buffer[1 << 15];
        off_t total = 0;
        for (;;)
        {
            const auto n = ::read (from, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            if (const int err = writeAll (to, buffer, (size_t) n))
                return err;
            total += n;
        }
        // Truncating to the bytes copied drops any longer tail: a 10-byte copy put back into a
        // file the failed rewrite grew to 50 bytes leaves 10. fsync makes the copy durable before
        // the caller goes on.
        if (::ftruncate (to, total) != 0 || ::fsync (to) != 0)
            return errno;
        return 0;
    }

    bool isRegular (const juce::File& file, struct stat& info)
    {
        // lstat, not stat, so a symbolic link at the path is not regular even when it leads to a
        // regular file.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }
}

//==============================================================================
class KeptFileWriter::Stream : public juce::OutputStream
{
public:
    // ensureSize only reserves room; used counts the bytes actually held.
    explicit Stream (int descriptor) : fd (descriptor) { buffer.ensureSize (streamBufferBytes); }

    bool write (const void* data, size_t numBytes) override
    {
        // After any write error the stream stays failed, so later writes do nothing and return
        // false; the error is kept for getError.
        if (error != 0)
            return false;
        // Example: with 60000 bytes held and 10000 more arriving, 70000 exceeds 65536, so the
        // 60000 go out and the 10000 are buffered.
        if (used + numBytes > streamBufferBytes && ! flushBuffer())
            return false;
        if (numBytes >= streamBufferBytes)
        {
            error = writeAll (fd, static_cast<const char*> (data), numBytes);
            if (error != 0)
                return false;
        }
        else
        {
            buffer.copyFrom (data, (int) used, numBytes);
            used += numBytes;
        }
        // Counts every byte accepted, buffered or not; commit truncates an in-place file to it and
        // compares a temporary file's size with it.
        position += (juce::int64) numBytes;
        // Tells the destructor and commit whether new bytes may already have reached the target.
        written = true;
        return true;
    }

    void flush() override { flushBuffer(); }
    juce::int64 getPosition() override { return position; }
    // No seeking: bytes leave in order, and only write advances position.
    bool setPosition (juce::int64) override { return false; }

    bool flushBuffer()
    {
        if (error == 0 && used > 0)
            error = writeAll (fd, static_cast<const char*> (buffer.getData()), used);
        // Cleared even on error, so a failed flush never sends the same bytes again.
        used = 0;
        return error == 0;
    }

    int fd;
    int error = 0;
    juce::int64 position = 0;
    bool written = false;

private:
    juce::MemoryBlock buffer;
    size_t used = 0;
};

//==============================================================================
KeptFileWriter::KeptFileWriter (const juce::File& targetFile, Contents what, TempName naming)
    : target (targetFile), resolved (FileIdentity::resolveLinks (targetFile)), contents (what)
{
    // An empty resolved file means the links could not be followed to a path, reported as ENOENT.
    if (resolved == juce::File())
    {
        fail (ENOENT);
        return;
    }

    struct stat info {};
    const bool exists = ::lstat (resolved.getFullPathName().toRawUTF8(), &info) == 0;
    // A link still found at the resolved path is refused with ELOOP rather than followed again.
    if (exists && S_ISLNK (info.st_mode))
    {
        fail (ELOOP);
        return;
    }
    if (exists && ! S_ISREG (info.st_mode))
    {
        // Never replaced, never removed: written into, or left alone.
        if (naming == TempName::hiddenSibling && (S_ISFIFO (info.st_mode) || S_ISCHR (info.st_mode)))
            openSpecial();
        else
            fail (S_ISDIR (info.st_mode) ? EISDIR : notAWritableKind);
        return;
    }

    const bool kept = naming == TempName::hiddenSibling;
    // With several hard links, renaming a new file over one name would leave the other names on
    // the old contents.
    if (kept && exists && info.st_nlink > 1)
    {
        openInPlace();
        return;
    }
    if (openReplace (naming))
        return;

    // No file can be made beside it: the file itself may still be writable.
    if (kept && exists && (error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT))
    {
        // The folder's reason is kept: if the in-place open then fails only with EACCES, e.g.
        // after ENOSPC beside the file, ENOSPC is reported; EACCES from both stays EACCES.
        const int beside = error;
        if (! openInPlace() && error == EACCES && beside != EACCES)
            error = beside;
    }
}

KeptFileWriter::~KeptFileWriter()
{
    // An in-place rewrite that wrote bytes gets its old contents back; a copy that could not be
    // put back stays for removeLeftovers at the next start.
    if (! committed)
    {
        if (way == Way::inPlace && stream != nullptr && stream->written)
            restoreOldContents();
        if (temp != nullptr)
            temp->remove();
        // A successful restore has already reset the copy, and a failed one must keep it, so it is
        // removed here only when nothing reached the target.
        if (oldContents != nullptr && (stream == nullptr || ! stream->written))
            oldContents->remove();
    }
    // The stream goes before the descriptor it writes to is closed.
    stream.reset();
    if (targetFd >= 0)
        ::close (targetFd);
}

bool KeptFileWriter::fail (int err)
{
    // Only the first failure is kept, and a zero err becomes EIO so a failure never reads as
    // success; every failure also makes isOpen false.
    if (error == 0)
        error = err != 0 ? err : EIO;
    way = Way::none;
    return false;
}

bool KeptFileWriter::openReplace (TempName naming)
{
    // A file that exists gets its own mode at commit; until then the copy
    // is private. A new file: private when it holds secrets, else the
    // usual mode (the umask applies).
    struct stat info {};
    const bool replacing = ::stat (resolved.getFullPathName().toRawUTF8(), &info) == 0;
    // Example: replacing an existing file or writing secrets gives 0600; a new ordinary file asks
    // for 0666, which a umask of 022 makes 0644.
    const mode_t mode = (replacing || contents == Contents::secrets) ? 0600 : 0666;

    const auto folder = resolved.getParentDirectory();
    // Cleared so that a creation failing without setting errno is reported as EEXIST, not with a
    // stale value.
    errno = 0;
    switch (naming)
    {
        case TempName::hiddenSibling:
            temp = LockedFile::createUnique (folder, "." + resolved.getFileName() + hiddenTempInfix, {}, mode);
            break;
        case TempName::dotTmp:
            temp = LockedFile::createFixed (resolved.getSiblingFile (resolved.getFileName() + ".tmp"), mode);
            break;
        case TempName::downloadPart:
            temp = LockedFile::createUnique (folder, downloadPartPrefix, downloadPartSuffix, mode);
            break;
    }
    if (temp == nullptr)
        return fail (errno != 0 ? errno : EEXIST);

    stream = std::make_unique<Stream> (temp->getDescriptor());
    way = Way::replace;
    error = 0;
    return true;
}

bool KeptFileWriter::openInPlace()
{
    // Clears the error openReplace left, so a failure here records its own errno; the constructor
    // has kept the earlier one in beside.
    error = 0;
    const auto path = resolved.getFullPathName();
    // O_NONBLOCK keeps the open from waiting if the path now leads to a FIFO, and O_NOFOLLOW
    // refuses a link at the path.
    targetFd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (targetFd < 0)
        return fail (errno);

    struct stat info {};
    // fstat on the open descriptor checks what was actually opened, not what the path showed
    // earlier.
    if (::fstat (targetFd, &info) != 0 || ! S_ISREG (info.st_mode))
        return fail (notAWritableKind);
    // Once the file is known to be regular, blocking is restored for the copy and the rewrite.
    const int flags = ::fcntl (targetFd, F_GETFL);
    if (flags == -1 || ::fcntl (targetFd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        return fail (errno);

    // The old contents first, in a file of ours beside the name the owner
    // uses, so that no instant of the rewrite can lose both.
    errno = 0;
    // Mode 0600 keeps the copy readable by its owner alone, whatever the original's bits.
    oldContents = LockedFile::createUnique (target.getParentDirectory(), oldContentsPrefixFor (target.getFileName()), {}, 0600);
    if (oldContents == nullptr)
        return fail (errno);
    // Marked with the descriptor's own stat, so the identity is that of the file actually opened.
    markAsCopyOf (oldContents->getDescriptor(), info);
    // If the copy fails it is removed and nothing is written; the target is still untouched.
    if (const int err = copyDescriptor (targetFd, oldContents->getDescriptor()))
    {
        oldContents->remove();
        oldContents.reset();
        return fail (err);
    }
    // copyDescriptor left the target's offset at its end; the stream must start at 0.
    if (::lseek (targetFd, 0, SEEK_SET) < 0)
        return fail (errno);

    stream = std::make_unique<Stream> (targetFd);
    way = Way::inPlace;
    return true;
}

bool KeptFileWriter::openSpecial()
{
    // A FIFO with no reader refuses at once (ENXIO) instead of waiting.
    targetFd = ::open (resolved.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (targetFd < 0)
        return fail (errno);
    struct stat info {};
    // Rechecked on the open descriptor, since the path might lead to something else by now.
    if (::fstat (targetFd, &info) != 0 || ! (S_ISFIFO (info.st_mode) || S_ISCHR (info.st_mode)))
        return fail (notAWritableKind);

    stream = std::make_unique<Stream> (targetFd);
    way = Way::intoSpecial;
    return true;
}

bool KeptFileWriter::restoreOldContents()
{
    if (oldContents == nullptr || targetFd < 0)
        return false;
    if (copyDescriptor (oldContents->getDescriptor(), targetFd) != 0)
        return false;   // the copy stays: the next start puts it back
    // Once the target holds the old bytes again, the copy is no longer needed.
    oldContents->remove();
    oldContents.reset();
    return true;
}

int KeptFileWriter::getError() const noexcept
{
    if (error != 0)
        return error;
    // Without an opening failure, the stream's own write error is reported, e.g. ENOSPC from a
    // flush.
    return stream != nullptr ? stream->error : 0;
}

juce::OutputStream& KeptFileWriter::getStream()
{
    // A writer whose opening failed has no stream.
    jassert (stream != nullptr);
    return *stream;
}

juce::File KeptFileWriter::getTemporaryFile() const
{
    return temp != nullptr ? temp->getFile() : juce::File();
}

bool KeptFileWriter::commit (bool sync)
{
    // A second commit, or one after any failure, returns false and changes nothing.
    if (way == Way::none || committed)
        return false;

    // Buffered bytes go out first; if that fails, an in-place file gets its old contents back
    // before the error is recorded.
    if (stream != nullptr && ! stream->flushBuffer())
    {
        const int err = stream->error;
        if (way == Way::inPlace)
            restoreOldContents();
        return fail (err);
    }

    // A FIFO or device has nothing to truncate, sync or rename.
    if (way == Way::intoSpecial)
    {
        committed = true;
        return true;
    }

    if (way == Way::inPlace)
    {
        // Truncating to position cuts off old bytes past the new end: 100 new bytes over a
        // 400-byte file leave 100. With sync they reach the disk before the copy is removed.
        if (::ftruncate (targetFd, (off_t) stream->position) != 0 || (sync && ::fsync (targetFd) != 0))
        {
            const int err = errno;
            restoreOldContents();
            return fail (err);
        }
        committed = true;
        if (oldContents != nullptr)
            oldContents->remove();
        oldContents.reset();
        return true;
    }

    const int fd = temp->getDescriptor();
    struct stat own {};
    // Checked only when bytes were written: a size other than position means the file does not
    // hold exactly what the stream accepted, so it is not put in place.
    if (stream->written && (::fstat (fd, &own) != 0 || own.st_size != (off_t) stream->position))
        return fail (EIO);
    if (sync && ::fsync (fd) != 0)
        return fail (errno);

    struct stat info {};
    // Looked at again just before the rename; no file there means a new file, which keeps the mode
    // it was created with.
    if (::lstat (resolved.getFullPathName().toRawUTF8(), &info) == 0)
    {
        // Something other than a regular file put there meanwhile is not ours to replace.
        if (! S_ISREG (info.st_mode))
            return fail (notAWritableKind);

        // What the user set stays: the permission bits, and the group when
        // the user may give the file that group.
        if (::fchmod (fd, info.st_mode & 07777) != 0)
            return fail (errno);
        // The group is changed only when it differs; a refused fchown is ignored and the mode set
        // above stands.
        if (::fstat (fd, &own) == 0 && own.st_gid != info.st_gid)
            if (::fchown (fd, (uid_t) -1, info.st_gid) == 0)
                ::fchmod (fd, info.st_mode & 07777);   // a change of group clears set-id bits
    }

    // rename replaces the resolved file, so a link at the given path stays a link. committed is
    // set only afterwards, so a failed rename leaves the destructor to remove the temporary file.
    if (std::rename (temp->getFile().getFullPathName().toRawUTF8(), resolved.getFullPathName().toRawUTF8()) != 0)
        return fail (errno);
    committed = true;
    return true;
}

//==============================================================================
bool KeptFileWriter::writeText (const juce::File& file, const juce::String& text, const char* lineEnd,
                                Contents what, int* errorOut)
{
    // Line breaks made lineEnd in one pass over the bytes (the framework's
    // replace copies the whole text at every match).
    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();
    const auto endLength = std::strlen (lineEnd);
    // Room for lineEnd lengthening the text, about one byte in sixteen plus 16; the stream grows
    // if that is not enough.
    juce::MemoryOutputStream normalised (numBytes + numBytes / 16 + 16);
    for (size_t i = 0; i < numBytes; ++i)
    {
        // A CR directly before LF is dropped so the LF alone makes the break, and a lone CR stays:
        // with a CR LF lineEnd, "a CR LF b LF c" becomes "a CR LF b CR LF c".
        if (utf8[i] == '\r' && i + 1 < numBytes && utf8[i + 1] == '\n')
            continue;
        if (utf8[i] == '\n')
            normalised.write (lineEnd, endLength);
        else
            normalised.writeByte (utf8[i]);
    }
    return writeBytes (file, normalised.getMemoryBlock(), what, errorOut);
}

bool KeptFileWriter::writeBytes (const juce::File& file, const juce::MemoryBlock& bytes, Contents what, int* errorOut)
{
    // Hidden-sibling naming, and commit syncs by default. Each step runs only if the one before it
    // worked, and the writer's destructor cleans up after any failure.
    KeptFileWriter writer (file, what);
    const bool ok = writer.isOpen()
                    && writer.getStream().write (bytes.getData(), bytes.getSize())
                    && writer.commit();
    if (errorOut != nullptr)
        *errorOut = ok ? 0 : writer.getError();
    return ok;
}

bool KeptFileWriter::copyWhole (const juce::File& source, const juce::File& targetFile)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;

    juce::FileOutputStream out (targetFile);
    if (! out.openedOk())
        return false;

    // FileOutputStream opens an existing file at its end, so it is rewound and cut to zero before
    // copying.
    out.setPosition (0);
    out.truncate();
    out.writeFromInputStream (in, -1);
    out.flush();
    // Success needs all three: no output error, no input failure, and equal sizes on disk.
    return out.getStatus().wasOk() && ! in.getStatus().failed()
            && targetFile.getSize() == source.getSize();
}

juce::String KeptFileWriter::describeError (int err)
{
    using L = LanguageManager;
    // Each known errno, and notAWritableKind, gets a sentence in the language in force; ENOSPC
    // shares one with EDQUOT, and EACCES with EPERM.
    switch (err)
    {
        case ENOSPC:
        case EDQUOT:  return L::choose ("el disco está lleno", "the disk is full", "o disco está cheio");
        case EACCES:
        case EPERM:   return L::choose ("permiso denegado", "permission denied", "permissão negada");
        case EROFS:   return L::choose ("el sistema de archivos es de solo lectura", "the file system is read-only",
                                        "o sistema de arquivos é somente leitura");
        case ENOENT:
        case ENOTDIR: return L::choose ("la carpeta no existe", "no such folder", "a pasta não existe");
        case EFBIG:   return L::choose ("el archivo sería demasiado grande para volver a leerlo",
                                        "the file would be too large to be read back",
                                        "o arquivo ficaria grande demais para ser lido de novo");
        case EISDIR:  return L::choose ("es una carpeta", "it is a folder", "é uma pasta");
        case ENXIO:   return L::choose ("nadie lee de ese archivo especial", "nothing is reading from that special file",
                                        "ninguém lê desse arquivo especial");
        case EAGAIN:  return L::choose ("ese archivo especial dejó de aceptar datos", "that special file stopped taking data",
                                        "esse arquivo especial parou de aceitar dados");
        case ELOOP:   return L::choose ("demasiados enlaces simbólicos", "too many symbolic links", "links simbólicos demais");
        case EIO:     return L::choose ("error de entrada/salida", "input/output error", "erro de entrada/saída");
        case notAWritableKind:
                      return L::choose ("no es un archivo normal", "it is not a regular file", "não é um arquivo comum");
        default:      break;
    }
    // Any other code falls back to the C library's text, which is not translated.
    return juce::String::fromUTF8 (std::strerror (err));
}

juce::String KeptFileWriter::failureText (const juce::String& what, const juce::File& file, int err)
{
    const auto path = file.getFullPathName();
    const auto reason = describeError (err);
    // Example in English: what "the settings", path /tmp/s.json and ENOSPC give "Could not save
    // the settings to /tmp/s.json: the disk is full."
    return LanguageManager::choose ("No se pudo guardar ", "Could not save ", "Não foi possível salvar ")
           + what + LanguageManager::choose (" en ", " to ", " em ") + path + ": " + reason + ".";
}

//==============================================================================
bool KeptFileWriter::isHiddenTemporaryFor (const juce::String& fileName, const juce::String& targetName)
{
    // For a target named a.json this matches ".a.json.tmp-" followed by the hex suffix, and
    // nothing after it.
    return LockedFile::isPrefixHexSuffix (fileName, "." + targetName + hiddenTempInfix, {});
}

int KeptFileWriter::removeLeftovers (const juce::File& folder, const juce::StringArray& keptFileNames)
{
    int removed = 0;
    for (const auto& kept : keptFileNames)
    {
        const auto named = folder.getChildFile (kept);
        // Links are followed once per name; the restore and the second clean-up both aim at the
        // file the name reaches now.
        const auto real = FileIdentity::resolveLinks (named);

        // An in-place write a kill cut short: the old contents go back first.
        const auto oldPrefix = oldContentsPrefixFor (kept);
        // Copies are found by the prefix of the name as given, where openInPlace made them. The
        // second callback gets each held copy's descriptor and reports whether it was put back;
        // the count takeUnlocked returns is added to removed.
        removed += LockedFile::takeUnlocked (folder, [&] (const juce::String& name)
        {
            return LockedFile::isPrefixHexSuffix (name, oldPrefix, {});
        }, [&real] (int heldFd)
        {
            // Only a copy that names the very file the name leads to now goes
            // back into it; any other file of that name stays as it is.
            struct stat info {};
            // The path must lead to a regular file now, with the device and inode marked on the
            // copy.
            if (! isRegular (real, info) || ! isCopyOf (heldFd, info))
                return false;
            const int fd = ::open (real.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return false;
            struct stat opened {};
            // The opened descriptor's device and inode must equal those seen by path, so a file
            // swapped in between those two steps is not overwritten.
            const bool restored = ::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode)
                                  && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino
                                  && copyDescriptor (heldFd, fd) == 0;
            ::close (fd);
            if (restored)
                juce::Logger::writeToLog ("Dravik: " + real.getFullPathName()
                                          + " was being rewritten when the program ended; its previous contents were put back");
            return restored;
        });

        // Hidden temporary files for the name as given, in the given folder.
        removed += LockedFile::removeUnlocked (folder, [&kept] (const juce::String& name)
        {
            return isHiddenTemporaryFor (name, kept);
        });

        // Beside the file a link leads to, by that file's name.
        const auto realFolder = real.getParentDirectory();
        // Only when a link leads to another name or folder. Real paths are compared so that one
        // folder reached by two spellings is not cleaned twice.
        if (real.getFileName() != kept || FileIdentity::realPath (realFolder) != FileIdentity::realPath (folder))
        {
            const auto realName = real.getFileName();
            removed += LockedFile::removeUnlocked (realFolder, [&realName] (const juce::String& name)
            {
                return isHiddenTemporaryFor (name, realName);
            });
        }
    }
    return removed;
}
