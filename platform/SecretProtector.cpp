#include "platform/SecretProtector.h"

#include "platform/LockedFile.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::mutex keyLock;          // guards the key file's creation and the override
    const juce::String tempPrefix ("secret.key.tmp");
    juce::File keyFileOverride;

    bool readAll (int fd, unsigned char* data, size_t size)
    {
        size_t done = 0;
        while (done < size)
        {
            const auto n = ::read (fd, data + done, size - done);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        // A longer file is not one of ours.
        unsigned char extra;
        return ::read (fd, &extra, 1) == 0;
    }

    // Loads the user's key, creating it on first use. The file is created
    // 0600 with O_EXCL under a temporary name and linked into place, so two
    // processes starting at once end up with one key; a file that others
    // may read or write is not trusted.
    bool loadKey (unsigned char (&key)[crypto_secretbox_KEYBYTES])
    {
        if (sodium_init() < 0)
            return false;

        std::lock_guard<std::mutex> guard (keyLock);
        const auto file = SecretProtector::getKeyFile();
        const auto path = file.getFullPathName().toStdString();

        for (int attempt = 0; attempt < 2; ++attempt)
        {
            // Without waiting: a FIFO there must not hold the caller.
            const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (fd >= 0)
            {
                struct stat st {};
                const bool ok = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode)
                                && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0
                                && readAll (fd, key, sizeof (key));
                ::close (fd);
                return ok;
            }
            if (errno != ENOENT)
                return false;

            if (! file.getParentDirectory().createDirectory())
                return false;
            // The new key is written under a name of its own, held while it
            // is written: a run killed here leaves it for the next start's
            // clean-up, which removes only names nobody holds.
            const auto temp = LockedFile::createUnique (file.getParentDirectory(), tempPrefix, {}, 0600);
            if (temp == nullptr)
                return false;
            randombytes_buf (key, sizeof (key));
            const int out = temp->getDescriptor();
            const bool written = ::write (out, key, sizeof (key)) == (ssize_t) sizeof (key) && ::fsync (out) == 0;
            sodium_memzero (key, sizeof (key));
            // link() fails when another process got there first: its key is read next time round.
            if (written)
                ::link (temp->getFile().getFullPathName().toRawUTF8(), path.c_str());
            temp->remove();
            if (! written)
                return false;
        }
        return false;
    }
}

bool SecretProtector::isKeyStoreUsable()
{
    // No key file yet: one is made when the first key is stored. Asking
    // must not make it.
    struct stat st {};
    if (::lstat (getKeyFile().getFullPathName().toRawUTF8(), &st) != 0 && errno == ENOENT)
        return true;

    unsigned char key[crypto_secretbox_KEYBYTES];
    const bool usable = loadKey (key);
    sodium_memzero (key, sizeof (key));
    return usable;
}

int SecretProtector::removeLeftovers()
{
    // Exactly the names createUnique gives (16 hex digits).
    return LockedFile::removeUnlocked (getKeyFile().getParentDirectory(), [] (const juce::String& name)
    {
        return LockedFile::isPrefixHexSuffix (name, tempPrefix, {});
    });
}

juce::File SecretProtector::getKeyFile()
{
    if (keyFileOverride != juce::File())
        return keyFileOverride;
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Dravik").getChildFile ("secret.key");
}

void SecretProtector::setKeyFileForTesting (const juce::File& file)
{
    std::lock_guard<std::mutex> guard (keyLock);
    keyFileOverride = file;
}

std::optional<juce::MemoryBlock> SecretProtector::protect (const juce::MemoryBlock& plain)
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (! loadKey (key))
        return std::nullopt;

    juce::MemoryBlock sealed (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.getSize());
    auto* nonce = static_cast<unsigned char*> (sealed.getData());
    randombytes_buf (nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy (nonce + crypto_secretbox_NONCEBYTES,
                           static_cast<const unsigned char*> (plain.getData()), plain.getSize(), nonce, key);
    sodium_memzero (key, sizeof (key));
    return sealed;
}

std::optional<juce::MemoryBlock> SecretProtector::unprotect (const juce::MemoryBlock& sealed)
{
    if (sealed.getSize() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;

    unsigned char key[crypto_secretbox_KEYBYTES];
    if (! loadKey (key))
        return std::nullopt;

    const auto* nonce = static_cast<const unsigned char*> (sealed.getData());
    const auto boxSize = sealed.getSize() - crypto_secretbox_NONCEBYTES;
    juce::MemoryBlock plain (boxSize - crypto_secretbox_MACBYTES);
    const bool opened = crypto_secretbox_open_easy (static_cast<unsigned char*> (plain.getData()),
                                                    nonce + crypto_secretbox_NONCEBYTES, boxSize, nonce, key) == 0;
    sodium_memzero (key, sizeof (key));
    if (! opened)
        return std::nullopt;
    return plain;
}
