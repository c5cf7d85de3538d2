/*
 * Wraps the initiator side of a GSSAPI context. The constructor imports the target name and
 * acquires password credentials. For Kerberos it acquires them a second time through SPNEGO and
 * limits negotiation to Kerberos. Step feeds peer tokens into gss_init_sec_context until it
 * reports completion, and records the granted flags that Confidential reads. Seal and Unseal then
 * wrap and unwrap messages on the established context. NTLM uses one token whose first 16 bytes
 * are split off as the header. Kerberos uses IOV buffers, so the header, the in-place ciphertext
 * and the padding stay separate. Every library failure becomes a GssError carrying the library's
 * own text.
 */
#include "GssContext.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <cstring>
#include <vector>

namespace velmora::net {

namespace {

// The OID of the NTLM security support provider (1.3.6.1.4.1.311.2.2.10).
gss_OID_desc kNtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
// The NTLM signature that leads every message sealed by that mechanism.
constexpr size_t kNtlmSignatureSize = 16;

// SPNEGO (1.3.6.1.5.5.2): Kerberos goes wrapped in it, as Negotiate expects.
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// The mechanism used for credentials and for error texts; Kerberos maps to the library's own krb5
// OID.
gss_OID MechOid(GssMechanism m) {
    return m == GssMechanism::Ntlm ? &kNtlmOid : const_cast<gss_OID>(gss_mech_krb5);
}
// The mechanism the handshake runs: NTLM on its own (hosts take raw NTLM tokens under
// Negotiate), Kerberos inside SPNEGO restricted to Kerberos.
gss_OID HandshakeOid(GssMechanism m) { return m == GssMechanism::Ntlm ? &kNtlmOid : &kSpnegoOid; }

// gss_display_status may yield several messages for one code; a nonzero ctx asks for the next, and
// all of them are joined with "; ". A failing display call ends the loop with whatever text was
// gathered.
std::string StatusText(OM_uint32 code, int type, gss_OID mech) {
    std::string out;
    OM_uint32 ctx = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, code, type, mech, &ctx, &text))) break;
        if (!out.empty()) out += "; ";
        out.append(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    } while (ctx != 0);
    return out;
}

[[noreturn]] void Throw(const char* what, OM_uint32 major, OM_uint32 minor, gss_OID mech) {
    std::string text = std::string(what) + ": ";
    // The mechanism's text says what actually went wrong (e.g. "Preauthentication failed");
    // the general one is mostly "Unspecified GSS failure" or "No credentials were supplied".
    const std::string minorText = minor ? StatusText(minor, GSS_C_MECH_CODE, mech) : "";
    // When the minor code is zero or gives no text, the general major-code text is used instead.
    text += minorText.empty() ? StatusText(major, GSS_C_GSS_CODE, GSS_C_NO_OID) : minorText;
    throw GssError(text);
}

// The descriptor points straight into the caller's bytes without copying, so it is valid only
// while that storage lives; the const_cast exists because GSSAPI descriptors take a non-const
// pointer.
gss_buffer_desc Buffer(std::string_view s) {
    return {s.size(), const_cast<char*>(s.data())};
}

} // namespace

GssContext::GssContext(GssMechanism mechanism, const std::string& user, const std::string& password,
                       const std::string& service)
    : mechanism_(mechanism) {
    OM_uint32 major, minor = 0;
    gss_OID mech = MechOid(mechanism);
    gss_buffer_desc serviceBuf = Buffer(service);
    gss_name_t target = GSS_C_NO_NAME;
    // The target name is imported first, so a malformed service string fails before any
    // credentials are requested.
    major = gss_import_name(&minor, &serviceBuf, GSS_C_NT_HOSTBASED_SERVICE, &target);
    if (GSS_ERROR(major)) Throw("service name", major, minor, mech);
    name_ = target;
    if (user.empty()) return;  // GSS_C_NO_CREDENTIAL: the default ticket cache

    gss_buffer_desc userBuf = Buffer(user);
    gss_name_t userName = GSS_C_NO_NAME;
    major = gss_import_name(&minor, &userBuf, GSS_C_NT_USER_NAME, &userName);
    // The destructor does not run when a constructor throws, so each failure path releases the
    // target name itself before throwing.
    if (GSS_ERROR(major)) {
        gss_release_name(&minor, &target);
        name_ = nullptr;
        Throw("user name", major, minor, mech);
    }
    // The mechanism's own credentials (so its refusals keep their texts); SPNEGO takes them
    // as they are.
    gss_OID_set_desc mechs = {1, mech};
    gss_buffer_desc pw = Buffer(password);
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    major = gss_acquire_cred_with_password(&minor, userName, &pw, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                                           &cred, nullptr, nullptr);
    OM_uint32 ignored;
    gss_release_name(&ignored, &userName);
    if (GSS_ERROR(major)) {
        gss_release_name(&ignored, &target);
        name_ = nullptr;
        Throw(mechanism == GssMechanism::Kerberos ? "Kerberos ticket" : "NTLM credentials", major, minor, mech);
    }
    if (mechanism == GssMechanism::Kerberos) {
        // SPNEGO uses only credentials acquired for itself: get them again through it (the
        // password is known good now) and let it offer Kerberos alone.
        gss_release_cred(&ignored, &cred);
        gss_OID_set_desc spnego = {1, &kSpnegoOid};
        gss_name_t again = GSS_C_NO_NAME;
        major = gss_import_name(&minor, &userBuf, GSS_C_NT_USER_NAME, &again);
        if (!GSS_ERROR(major)) {
            major = gss_acquire_cred_with_password(&minor, again, &pw, GSS_C_INDEFINITE, &spnego, GSS_C_INITIATE,
                                                   &cred, nullptr, nullptr);
            gss_release_name(&ignored, &again);
        }
        // gss_set_neg_mechs restricts the SPNEGO credential to the Kerberos-only set built above,
        // so SPNEGO offers Kerberos alone.
        if (!GSS_ERROR(major)) major = gss_set_neg_mechs(&minor, cred, &mechs);
        if (GSS_ERROR(major)) {
            if (cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&ignored, &cred);
            gss_release_name(&ignored, &target);
            name_ = nullptr;
            Throw("Kerberos ticket", major, minor, mech);
        }
    }
    // For the NTLM mechanism, the credentials from the first acquisition are kept; an empty user
    // never reaches here and leaves cred_ null, which is GSS_C_NO_CREDENTIAL.
    cred_ = cred;
}

// Releases the context, the credentials and the target name, each only if it was set; all three
// start as null.
GssContext::~GssContext() {
    OM_uint32 minor;
    if (context_) {
        gss_ctx_id_t c = static_cast<gss_ctx_id_t>(context_);
        gss_delete_sec_context(&minor, &c, GSS_C_NO_BUFFER);
    }
    if (cred_) {
        gss_cred_id_t c = static_cast<gss_cred_id_t>(cred_);
        gss_release_cred(&minor, &c);
    }
    if (name_) {
        gss_name_t n = static_cast<gss_name_t>(name_);
        gss_release_name(&minor, &n);
    }
}

std::string GssContext::Step(std::string_view input) {
    OM_uint32 minor = 0;
    // On the first call context_ is null, which is GSS_C_NO_CONTEXT, so gss_init_sec_context
    // creates the context; later calls continue it.
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(context_);
    gss_buffer_desc in = Buffer(input);
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    OM_uint32 retFlags = 0;
    const OM_uint32 want = GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG | GSS_C_SEQUENCE_FLAG |
                           GSS_C_REPLAY_FLAG;
    // An empty input is passed as no buffer at all, which is what the first call of a handshake
    // expects. The mutual, confidentiality, integrity, sequence and replay flags are requested;
    // what is actually granted comes back in retFlags.
    const OM_uint32 major = gss_init_sec_context(
        &minor, static_cast<gss_cred_id_t>(cred_), &ctx, static_cast<gss_name_t>(name_), HandshakeOid(mechanism_), want,
        GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS, input.empty() ? GSS_C_NO_BUFFER : &in, nullptr, &out,
        &retFlags, nullptr);
    // The handle is stored before the error check, so a context created by a failing step is still
    // deleted by the destructor.
    context_ = ctx;
    // The token is copied and the library buffer freed before any throw, so the buffer is not
    // leaked on failure.
    std::string token(static_cast<const char*>(out.value), out.length);
    OM_uint32 ignored;
    gss_release_buffer(&ignored, &out);
    if (GSS_ERROR(major)) Throw("security context", major, minor, MechOid(mechanism_));
    flags_ = retFlags;
    // GSS_S_CONTINUE_NEEDED leaves complete_ false, and the caller keeps stepping with the peer's
    // next token.
    complete_ = major == GSS_S_COMPLETE;
    return token;
}

// The flags are only trusted once the handshake finished; a partial context reports false even if
// CONF was offered.
bool GssContext::Confidential() const { return complete_ && (flags_ & GSS_C_CONF_FLAG); }

GssContext::Sealed GssContext::Seal(std::string_view plain) {
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(context_);
    Sealed s;
    if (mechanism_ == GssMechanism::Ntlm) {
        // The NTLM mechanism writes the signature in front of the encrypted message.
        gss_buffer_desc in = Buffer(plain), out = GSS_C_EMPTY_BUFFER;
        int conf = 0;
        // conf_req 1 asks for encryption; the library reports in conf whether it was actually
        // applied.
        const OM_uint32 major = gss_wrap(&minor, ctx, 1, GSS_C_QOP_DEFAULT, &in, &conf, &out);
        if (GSS_ERROR(major)) Throw("sealing", major, minor, MechOid(mechanism_));
        std::string all(static_cast<const char*>(out.value), out.length);
        OM_uint32 ignored;
        gss_release_buffer(&ignored, &out);
        if (!conf || all.size() < kNtlmSignatureSize) throw GssError("sealing: no encryption");
        // The token is split at the fixed signature size, e.g. a 40-byte token gives a 16-byte
        // header and 24 bytes of data; a token shorter than 16 bytes is rejected above.
        s.header = all.substr(0, kNtlmSignatureSize);
        s.data = all.substr(kNtlmSignatureSize);
        return s;
    }
    // Kerberos: header (token header and checksum), the data encrypted in place, padding.
    std::string data(plain);
    // The data is a copy because gss_wrap_iov encrypts the DATA buffer in place. The header and
    // padding buffers are flagged ALLOCATE, so the library sizes and allocates them, and
    // gss_release_iov_buffer frees them.
    gss_iov_buffer_desc iov[3];
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    iov[0].buffer = GSS_C_EMPTY_BUFFER;
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    iov[1].buffer = Buffer(data);
    iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    iov[2].buffer = GSS_C_EMPTY_BUFFER;
    int conf = 0;
    const OM_uint32 major = gss_wrap_iov(&minor, ctx, 1, GSS_C_QOP_DEFAULT, &conf, iov, 3);
    if (GSS_ERROR(major)) {
        OM_uint32 ignored;
        gss_release_iov_buffer(&ignored, iov, 3);
        Throw("sealing", major, minor, MechOid(mechanism_));
    }
    s.header.assign(static_cast<const char*>(iov[0].buffer.value), iov[0].buffer.length);
    s.data = data;
    // The padding is appended to the ciphertext, so the peer receives the data and the padding as
    // one piece after the header.
    s.data.append(static_cast<const char*>(iov[2].buffer.value), iov[2].buffer.length);
    OM_uint32 ignored;
    gss_release_iov_buffer(&ignored, iov, 3);
    if (!conf) throw GssError("sealing: no encryption");
    return s;
}

std::string GssContext::Unseal(std::string_view header, std::string_view data) {
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(context_);
    if (mechanism_ == GssMechanism::Ntlm) {
        // NTLM unwraps one token, so the header and data are joined back in the order Seal split
        // them.
        std::string all = std::string(header) + std::string(data);
        gss_buffer_desc in = Buffer(all), out = GSS_C_EMPTY_BUFFER;
        int conf = 0;
        const OM_uint32 major = gss_unwrap(&minor, ctx, &in, &out, &conf, nullptr);
        if (GSS_ERROR(major)) Throw("unsealing", major, minor, MechOid(mechanism_));
        std::string plain(static_cast<const char*>(out.value), out.length);
        OM_uint32 ignored;
        gss_release_buffer(&ignored, &out);
        return plain;
    }
    // Both parts are copied because gss_unwrap_iov decrypts in place and the inputs are read-only
    // views.
    std::string head(header), body(data);
    gss_iov_buffer_desc iov[2];
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER;
    iov[0].buffer = Buffer(head);
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    iov[1].buffer = Buffer(body);
    int conf = 0;
    const OM_uint32 major = gss_unwrap_iov(&minor, ctx, &conf, nullptr, iov, 2);
    if (GSS_ERROR(major)) Throw("unsealing", major, minor, MechOid(mechanism_));
    // Decrypted in place; the data buffer may have shrunk by the padding.
    return std::string(static_cast<const char*>(iov[1].buffer.value), iov[1].buffer.length);
}

} // namespace velmora::net
