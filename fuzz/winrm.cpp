// The WS-Management transport's readings of what a computer sends: a sealed body taken
// apart gives the parts that build the same body again, and any signature and sealed bytes
// come back from the body built around them; the WWW-Authenticate values give a token only
// without "=" inside it; base64 decodes what it encodes; endpoint and user readings hold
// for any text.
#include "FuzzCheck.h"
#include "checks/WinRmAuth.h"
#include "checks/WsmanEncryption.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

void SealedBody(std::string_view body) {
    wmi::EncryptedMessage m;
    std::string error;
    if (!wmi::ParseEncryptedBody(body, m, error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(m.signature.size() + m.sealed.size() <= body.size());
    const std::string again = wmi::BuildEncryptedBody(m.signature, m.sealed, m.plainLength);
    wmi::EncryptedMessage back;
    FUZZ_CHECK(wmi::ParseEncryptedBody(again, back, error));
    FUZZ_CHECK(back.signature == m.signature && back.sealed == m.sealed && back.plainLength == m.plainLength);
}

void BuiltBody(FuzzedDataProvider& in) {
    const std::string signature = in.ConsumeRandomLengthString(1024);
    // Lengths of real messages; the reader refuses numbers near the top of size_t.
    const size_t plainLength = in.ConsumeIntegralInRange<size_t>(0, size_t{1} << 48);
    const std::string sealed = in.ConsumeRemainingBytesAsString();
    const std::string body = wmi::BuildEncryptedBody(signature, sealed, plainLength);
    wmi::EncryptedMessage m;
    std::string error;
    FUZZ_CHECK(wmi::ParseEncryptedBody(body, m, error));
    FUZZ_CHECK(m.signature == signature && m.sealed == sealed && m.plainLength == plainLength);
    FUZZ_CHECK(wmi::IsEncryptedContentType(wmi::EncryptedContentType()));
}

void Authenticate(std::string_view text) {
    // One header value per line.
    std::vector<std::string> values;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t lf = std::min(text.find('\n', pos), text.size());
        values.emplace_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
    const wmi::AuthOffer offer = wmi::ParseAuthenticate(values);
    if (!offer.token.empty()) {
        FUZZ_CHECK(offer.negotiate || offer.kerberos);
        const std::string_view token(offer.token);
        const std::string_view body = token.substr(0, token.find_last_not_of('=') + 1);
        FUZZ_CHECK(body.find('=') == std::string_view::npos);
        FUZZ_CHECK(text.find(token) != std::string_view::npos);
        std::string decoded;
        if (wmi::Base64Decode(token, decoded)) {
            std::string twice;
            FUZZ_CHECK(wmi::Base64Decode(wmi::Base64Encode(decoded), twice) && twice == decoded);
        }
    }
    (void)wmi::IsEncryptedContentType(text);
}

void Base64(std::string_view bytes) {
    const std::string encoded = wmi::Base64Encode(bytes);
    FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4);
    std::string decoded;
    FUZZ_CHECK(wmi::Base64Decode(encoded, decoded) && decoded == bytes);
}

void Readings(std::string_view text) {
    const wmi::Endpoint e = wmi::ParseEndpoint(text);
    FUZZ_CHECK(e.url.find('#') == std::string::npos);
    FUZZ_CHECK(text.substr(0, e.url.size()) == e.url);
    FUZZ_CHECK(e.host.size() <= e.url.size());
    const wmi::WinRmUser u = wmi::ParseUser(text);
    FUZZ_CHECK(u.principal.size() == text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    SealedBody(text);
    Authenticate(text);
    Base64(text);
    Readings(text);
    FuzzedDataProvider in(data, size);
    BuiltBody(in);
    return 0;
}
