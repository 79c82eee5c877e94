// Whether the installer's runtime helper may run a downloaded runtime installer, from what the
// system reported about its signature.
#include <gtest/gtest.h>

#include "runtime_setup/log_text.h"
#include "runtime_setup/signature_refusal.h"

namespace quorvel::runtime_setup {
namespace {

// The only accepted publisher name. It must match both the organisation and the common name
// exactly.
constexpr const char* vendor = "Microsoft Corporation";

// The expectations show the four fields as the system's trust code, a refusal from the program's
// own chain check, the organisation, and the common name.
TEST(RuntimeInstallerSignature, RunsOnlyAValidTrustedSignatureOfThePublisher) {
    struct Case {
        const char* what;
        SignatureFacts facts;
        // An empty refusal means the installer may run. Any other text is the reason it may not.
        std::string refusal;  // empty: run
    };
    // Each case changes one fact of the accepted signature. A trust code without its own phrase is
    // printed in hex, as with 0x80004005.
    const Case cases[] = {
        {"valid, trusted, the publisher's", {0, "", vendor, vendor}, ""},
        {"unsigned", {k_trust_no_signature, "", "", ""}, "it is not a signed program"},
        {"not a program at all (a cut-short file)",
         {k_trust_subject_form_unknown, "", "", ""},
         "it is not a signed program"},
        {"changed after signing", {k_trust_bad_digest, "", vendor, vendor}, "it was changed after it was signed"},
        {"the system distrusts the root", {k_trust_untrusted_root, "", vendor, vendor}, "its signer is not trusted"},
        {"an expired signer", {k_trust_expired, "", vendor, vendor}, "its signer's certificate has expired"},
        {"a revoked signer", {k_trust_revoked, "", vendor, vendor}, "its signer's certificate was revoked"},
        {"another failure of the system", {0x80004005, "", vendor, vendor}, "its signature is not valid (0x80004005)"},
        // Where the system's own check passes an untrusted chain (Wine), the program's chain check refuses.
        {"a valid signature by an untrusted chain",
         {0, "its signer's certificate is not issued by a trusted authority", vendor, vendor},
         "its signer's certificate is not issued by a trusted authority"},
        {"another organisation",
         {0, "", "Larkspan", vendor},
         "it is signed by \"Microsoft Corporation\" of \"Larkspan\", not by Microsoft Corporation"},
        {"another common name",
         {0, "", vendor, "Larkspan"},
         "it is signed by \"Larkspan\" of \"Microsoft Corporation\", not by Microsoft Corporation"},
        {"the publisher's name inside a longer one",
         {0, "", "Microsoft Corporation Ltd", vendor},
         "it is signed by \"Microsoft Corporation\" of \"Microsoft Corporation Ltd\", not by Microsoft Corporation"},
        {"the name in other letter case",
         {0, "", "microsoft corporation", "microsoft corporation"},
         "it is signed by \"microsoft corporation\" of \"microsoft corporation\", not by Microsoft Corporation"},
        {"no names", {0, "", "", ""}, "it is signed by \"\" of \"\", not by Microsoft Corporation"},
        {"control characters in a name",
         {0, "", "Evil\r\nThe WebView2 Runtime was installed.", vendor},
         "it is signed by \"Microsoft Corporation\" of \"Evil??The WebView2 Runtime was installed.\", not by "
         "Microsoft Corporation"},
    };
    // The case's description labels any failure, so it is clear which row broke.
    for (const Case& c : cases) EXPECT_EQ(signature_refusal(c.facts), c.refusal) << c.what;
}

TEST(RuntimeInstallerSignature, ALongSignerNameIsCut) {
    // A 5000-character organisation appears as its first 80 characters followed by "...".
    const std::string refusal = signature_refusal({0, "", std::string(5000, 'x'), vendor});
    EXPECT_EQ(refusal, "it is signed by \"Microsoft Corporation\" of \"" + std::string(80, 'x') +
                           "...\", not by Microsoft Corporation");
}

// log_text keeps printable ASCII and replaces every other byte with '?'.
TEST(RuntimeSetupLogText, KeepsPrintableAsciiAndCuts) {
    EXPECT_EQ(log_text("plain text", 100), "plain text");
    // The tab, the DEL byte and each of the two UTF-8 bytes of "ü" become '?', giving three '?'
    // after "here".
    EXPECT_EQ(log_text("tab\there\x7f\xc3\xbc", 100), "tab?here???");
    // Text longer than the limit keeps its first limit characters plus "...". Text exactly at the
    // limit is left unchanged.
    EXPECT_EQ(log_text("abcdef", 3), "abc...");
    EXPECT_EQ(log_text("abc", 3), "abc");
}

}  // namespace
}  // namespace quorvel::runtime_setup
