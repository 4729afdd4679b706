// Signing in tests: a throwaway self-signed certificate made with openssl
// in a scratch folder, and osslsigncode signing and verifying with it.
#ifndef SFX_TESTS_TEST_SIGNER_H
#define SFX_TESTS_TEST_SIGNER_H

#include <string>

#include "tests/tool_test_util.h"

namespace tooltest {

inline bool HaveSigningTools() {
    return RunCommand("command -v osslsigncode && command -v openssl").status == 0;
}

// A certificate made for the test alone, and the file signed with it.
class Signer {
public:
    explicit Signer(const ScratchDir& dir) : key_(dir / "key.pem"), cert_(dir / "cert.pem") {
        ready_ = RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Throwaway test signer' -keyout " +
                            Quote(key_) + " -out " + Quote(cert_)).status == 0;
    }
    bool Ready() const { return ready_; }
    Run Sign(const std::string& in, const std::string& out) const {
        return RunCommand("osslsigncode sign -certs " + Quote(cert_) + " -key " + Quote(key_) + " -n Test -in " +
                          Quote(in) + " -out " + Quote(out));
    }
    Run Verify(const std::string& file) const {
        return RunCommand("osslsigncode verify -CAfile " + Quote(cert_) + " -in " + Quote(file));
    }

private:
    std::string key_, cert_;
    bool ready_ = false;
};

}  // namespace tooltest

#endif
