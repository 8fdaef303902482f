#include "support/SignedInstaller.h"

namespace signedinstaller
{
namespace
{
    void put16 (juce::MemoryBlock& b, size_t at, uint16_t v)  { b[at] = (char) (v & 0xff); b[at + 1] = (char) (v >> 8); }
    void put32 (juce::MemoryBlock& b, size_t at, uint32_t v)  { put16 (b, at, (uint16_t) (v & 0xffff)); put16 (b, at + 2, (uint16_t) (v >> 16)); }
    void put64 (juce::MemoryBlock& b, size_t at, uint64_t v)  { put32 (b, at, (uint32_t) (v & 0xffffffffu)); put32 (b, at + 4, (uint32_t) (v >> 32)); }
}

juce::MemoryBlock minimalPe()
{
    juce::MemoryBlock b (1024, true);

    // DOS header: "MZ" and the offset of the PE header.
    b[0] = 'M'; b[1] = 'Z';
    put32 (b, 0x3c, 0x40);

    // PE signature and COFF header: x86-64, one section, a 240-byte optional
    // header, an executable image that handles large addresses.
    size_t p = 0x40;
    b[p] = 'P'; b[p + 1] = 'E';
    p += 4;
    put16 (b, p, 0x8664);
    put16 (b, p + 2, 1);
    put16 (b, p + 16, 240);
    put16 (b, p + 18, 0x0022);
    p += 20;

    // Optional header (PE32+).
    const size_t opt = p;
    put16 (b, opt + 0, 0x20b);
    b[opt + 2] = 14;                          // linker version
    put32 (b, opt + 4, 0x200);                // size of code
    put32 (b, opt + 16, 0x1000);              // entry point
    put32 (b, opt + 20, 0x1000);              // base of code
    put64 (b, opt + 24, 0x140000000ull);      // image base
    put32 (b, opt + 32, 0x1000);              // section alignment
    put32 (b, opt + 36, 0x200);               // file alignment
    put16 (b, opt + 40, 6);                   // OS version 6.0
    put16 (b, opt + 48, 6);                   // subsystem version 6.0
    put32 (b, opt + 56, 0x2000);              // size of image
    put32 (b, opt + 60, 0x200);               // size of headers
    put16 (b, opt + 68, 3);                   // console subsystem
    put16 (b, opt + 70, 0x8160);              // DLL characteristics (ASLR, NX, ...)
    put64 (b, opt + 72, 0x100000);            // stack reserve
    put64 (b, opt + 80, 0x1000);              // stack commit
    put64 (b, opt + 88, 0x100000);            // heap reserve
    put64 (b, opt + 96, 0x1000);              // heap commit
    put32 (b, opt + 108, 16);                 // 16 data directories, all empty
    p = opt + 240;

    // Section table: ".text" at RVA 0x1000, its 512 raw bytes at 0x200.
    const char name[8] = { '.', 't', 'e', 'x', 't', 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
        b[p + (size_t) i] = name[i];
    put32 (b, p + 8, 0x10);
    put32 (b, p + 12, 0x1000);
    put32 (b, p + 16, 0x200);
    put32 (b, p + 20, 0x200);
    put32 (b, p + 36, 0x60000020);            // code, execute, read

    b[0x200] = (char) 0xc3;                   // ret
    return b;
}

bool run (const juce::StringArray& arguments, juce::String* output)
{
    juce::ChildProcess child;
    if (! child.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = child.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    return child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
}

TestSigner::TestSigner (const juce::File& where) : folder (where)
{
    folder.createDirectory();
    const auto config = folder.getChildFile ("openssl.cnf");
    config.replaceWithText ("[req]\ndistinguished_name=dn\n[dn]\n"
                            "[ca_ext]\nbasicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n"
                            "subjectKeyIdentifier=hash\n"
                            "[leaf_ext]\nbasicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature\n"
                            "extendedKeyUsage=codeSigning\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n");
    auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    ready = run ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path ("ca.key"),
                   "-out", path ("ca.pem"), "-days", "2", "-subj", "/CN=Dravik Test CA",
                   "-config", config.getFullPathName(), "-extensions", "ca_ext" })
         && run ({ "openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path ("signer.key"),
                   "-out", path ("signer.csr"), "-subj", "/CN=Dravik Test Publisher", "-config", config.getFullPathName() })
         && run ({ "openssl", "x509", "-req", "-in", path ("signer.csr"), "-CA", path ("ca.pem"), "-CAkey", path ("ca.key"),
                   "-CAcreateserial", "-out", path ("signer.pem"), "-days", "2",
                   "-extfile", config.getFullPathName(), "-extensions", "leaf_ext" });
}

bool TestSigner::sign (const juce::File& in, const juce::File& out) const
{
    out.deleteFile();
    return ready
        && run ({ "osslsigncode", "sign", "-certs", folder.getChildFile ("signer.pem").getFullPathName(),
                  "-key", folder.getChildFile ("signer.key").getFullPathName(), "-n", "Dravik",
                  "-in", in.getFullPathName(), "-out", out.getFullPathName() });
}
}
