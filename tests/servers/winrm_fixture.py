#!/usr/bin/python3
"""A WS-Management (WinRM) endpoint for the WMI check tests.

Answers SOAP Enumerate and Pull requests on /wsman for the resource URIs
http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/<class> of Win32_Process,
Win32_LogicalDisk and Win32_Share, with replies shaped like the published WS-Management
examples: EnumerateResponse with an EnumerationContext, then PullResponse with at most
MaxElements items each and EndOfSequence on the last. Properties are elements in the class
namespace; nulls carry xsi:nil, date-times a cim:Datetime child, arrays repeat the element.

Authentication as a Windows host does it. Over HTTP: Negotiate with an NTLM token
(gss-ntlmssp acceptor, users from NTLM_USER_FILE) or a Kerberos token (MIT acceptor, service
keytab from KRB5_KTNAME); the security context belongs to the connection, and every SOAP
message on it must then be sealed with that context (multipart/encrypted,
application/HTTP-SPNEGO-session-encrypted); an unsealed message is refused with 401. Basic
with USER/PASSWORD is offered over HTTPS (--tls-port) only, or over HTTP under /basic/...
(a host configured to allow unencrypted Basic); under /basiconly/... Basic is the only scheme
offered (a host with Negotiate switched off). Every Basic login is logged with its user name
("basic login: USER"), so a test can tell whether the password was handed over. A wrong namespace or class answers a SOAP
fault with HTTP 500. Misbehaving endpoints for the tests: /notxml answers text that is not
XML; /huge answers 50 MB; /silent never answers; /noseal authenticates but refuses sealed
messages with 415 (a listener without message encryption); /dropping is /wsman but closes
the connection after every reply, so its security context is gone with it.
"""
import argparse
import base64
import ssl
import struct
import http.server
import re
import sys
import threading
import time
import uuid

import gssapi
import gssapi.raw as graw
from gssapi.raw import IOV, IOVBufferType

USER, PASSWORD = "wmiadmin", "wmipass"
GIB = 1 << 30
WMI_URI = "http://schemas.microsoft.com/wbem/wsman/1/wmi/"

NIL = object()


def dt(text):
    return ("datetime", text)


CLASSES = {
    "root/cimv2/Win32_Process": [
        {"Caption": "System Idle Process", "CommandLine": NIL, "CreationDate": NIL,
         "Handle": "0", "Name": "System Idle Process", "ProcessId": "0",
         "ThreadCount": "2", "WorkingSetSize": "8192"},
        {"Caption": "a.exe", "CommandLine": "C:\\apps\\a.exe -service",
         "CreationDate": dt("2026-12-01T08:00:00.123456Z"), "Handle": "1234",
         "Name": "a.exe", "ProcessId": "1234", "ThreadCount": "7",
         "WorkingSetSize": "10485760"},
        {"Caption": "svchost.exe", "CommandLine": "C:\\Windows\\system32\\svchost.exe -k netsvcs",
         "CreationDate": dt("2026-12-01T07:59:00.000000Z"), "Handle": "800",
         "Name": "svchost.exe", "ProcessId": "800", "ThreadCount": "31",
         "WorkingSetSize": "20971520"},
    ],
    "root/cimv2/Win32_LogicalDisk": [
        {"Caption": "A:", "DeviceID": "A:", "DriveType": "2", "FreeSpace": NIL,
         "MediaType": "5", "Size": NIL, "VolumeName": NIL},
        {"Caption": "C:", "DeviceID": "C:", "DriveType": "3", "FreeSpace": str(10 * GIB),
         "MediaType": "12", "Size": str(100 * GIB), "VolumeName": "System"},
        {"Caption": "D:", "DeviceID": "D:", "DriveType": "3", "FreeSpace": str(5 * GIB),
         "MediaType": "12", "Size": str(50 * GIB), "VolumeName": "Data"},
        {"Caption": "E:", "DeviceID": "E:", "DriveType": "2", "FreeSpace": str(7 * GIB),
         "MediaType": "11", "Size": str(8 * GIB), "VolumeName": "Stick"},
    ],
    "root/cimv2/Win32_Share": [
        {"AccessMask": NIL, "AllowMaximum": "true", "Caption": "Remote Admin",
         "Description": "Remote Admin", "MaximumAllowed": NIL, "Name": "ADMIN$",
         "Path": "C:\\Windows", "Status": "OK", "Type": "2147483651"},
        {"AccessMask": NIL, "AllowMaximum": "true", "Caption": "Data", "Description": "",
         "MaximumAllowed": NIL, "Name": "Data", "Path": "C:\\Data", "Status": "OK",
         "Type": "0"},
        {"AccessMask": NIL, "AllowMaximum": "false", "Caption": "Printer",
         "Description": "Office printer", "MaximumAllowed": "10", "Name": "Printer",
         "Path": "LPT1:", "Status": "OK", "Type": "1"},
    ],
}

ENVELOPE_HEAD = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<s:Envelope xml:lang="en-US" xmlns:s="http://www.w3.org/2003/05/soap-envelope"'
    ' xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing"'
    ' xmlns:n="http://schemas.xmlsoap.org/ws/2004/09/enumeration"'
    ' xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd"'
    ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
)

contexts = {}
lock = threading.Lock()


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def instance_xml(path, cls, inst):
    ns = WMI_URI + path
    out = [f'<p:{cls} xmlns:p="{ns}" xmlns:cim="http://schemas.dmtf.org/wbem/wscim/1/common"'
           f' xsi:type="p:{cls}_Type">']
    for key, value in inst.items():
        if value is NIL:
            out.append(f'<p:{key} xsi:nil="true"/>')
        elif isinstance(value, tuple):
            out.append(f"<p:{key}><cim:Datetime>{esc(value[1])}</cim:Datetime></p:{key}>")
        elif isinstance(value, list):
            out.extend(f"<p:{key}>{esc(v)}</p:{key}>" for v in value)
        else:
            out.append(f"<p:{key}>{esc(value)}</p:{key}>")
    out.append(f"</p:{cls}>")
    return "".join(out)


def envelope(action, relates, body):
    return (ENVELOPE_HEAD + "<s:Header>"
            f"<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
            f"<a:Action>{action}</a:Action>"
            f"<a:MessageID>uuid:{uuid.uuid4()}</a:MessageID>"
            f"<a:RelatesTo>{relates}</a:RelatesTo>"
            "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>")


def fault(relates, text):
    body = ("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode>"
            "<s:Value>w:InvalidSelectors</s:Value></s:Subcode></s:Code>"
            f'<s:Reason><s:Text xml:lang="en-US">{esc(text)}</s:Text></s:Reason></s:Fault>')
    return envelope("http://schemas.dmtf.org/wbem/wsman/1/wsman/fault", relates, body)


def tag(xml, name):
    m = re.search(r"<(?:\w+:)?" + name + r"\b[^>]*>([^<]*)<", xml)
    return m.group(1).strip() if m else ""


NTLM_MECH = gssapi.OID.from_int_seq("1.3.6.1.4.1.311.2.2.10")
PROTOCOL = "application/HTTP-SPNEGO-session-encrypted"
BOUNDARY = b"--Encrypted Boundary"
ENCRYPTED_TYPE = f'multipart/encrypted;protocol="{PROTOCOL}";boundary="Encrypted Boundary"'


def seal(ctx, data):
    """The signature (token header) and the sealed data of one message."""
    if ctx.mech == NTLM_MECH:
        # gss-ntlmssp: the 16-byte NTLM signature, then the sealed message.
        out = graw.wrap(ctx, data, True).message
        return out[:16], out[16:]
    iov = IOV((IOVBufferType.header, True, None), data, (IOVBufferType.padding, True, None),
              std_layout=False)
    graw.wrap_iov(ctx, iov, confidential=True)
    return iov[0].value, iov[1].value + (iov[2].value or b"")


def unseal(ctx, signature, sealed):
    if ctx.mech == NTLM_MECH:
        return graw.unwrap(ctx, signature + sealed).message
    iov = IOV((IOVBufferType.header, False, signature), sealed, std_layout=False)
    graw.unwrap_iov(ctx, iov)
    return iov[1].value


def encrypt_body(ctx, message):
    signature, sealed = seal(ctx, message)
    return (BOUNDARY + b"\r\n\tContent-Type: " + PROTOCOL.encode() + b"\r\n"
            b"\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length="
            + str(len(message)).encode() + b"\r\n" + BOUNDARY + b"\r\n"
            b"\tContent-Type: application/octet-stream\r\n"
            + struct.pack("<I", len(signature)) + signature + sealed + BOUNDARY + b"--\r\n")


def decrypt_body(ctx, body):
    parts = [p for p in body.split(BOUNDARY + b"\r\n") if p]
    if len(parts) != 2:
        raise ValueError("not two parts")
    m = re.search(rb"Length=(\d+)", parts[0])
    if not m or PROTOCOL.encode() not in parts[0]:
        raise ValueError("no protocol or length")
    payload = parts[1]
    if payload.endswith(BOUNDARY + b"--\r\n"):
        payload = payload[:-len(BOUNDARY + b"--\r\n")]
    prefix = b"\tContent-Type: application/octet-stream\r\n"
    if not payload.startswith(prefix):
        raise ValueError("no octet-stream part")
    payload = payload[len(prefix):]
    (siglen,) = struct.unpack("<I", payload[:4])
    plain = unseal(ctx, payload[4:4 + siglen], payload[4 + siglen:])
    if len(plain) != int(m.group(1)):
        raise ValueError("length mismatch")
    return plain


def soap_reply(path, request):
    """(status, body) of one SOAP request on `path`."""
    msgid = tag(request, "MessageID")
    action = tag(request, "Action")
    uri = tag(request, "ResourceURI")
    if action.endswith("/enumeration/Enumerate"):
        cpath = uri[len(WMI_URI):] if uri.startswith(WMI_URI) else ""
        if cpath not in CLASSES:
            return 500, fault(msgid, "The WS-Management service cannot process the "
                                     "request. The WMI namespace or class is invalid.")
        ctx = f"uuid:{uuid.uuid4()}"
        with lock:
            contexts[ctx] = (cpath, 0)
        body = f"<n:EnumerateResponse><n:EnumerationContext>{ctx}</n:EnumerationContext></n:EnumerateResponse>"
        return 200, envelope("http://schemas.xmlsoap.org/ws/2004/09/enumeration/EnumerateResponse", msgid, body)
    if action.endswith("/enumeration/Pull"):
        ctx = tag(request, "EnumerationContext")
        max_el = int(tag(request, "MaxElements") or "1")
        with lock:
            state = contexts.pop(ctx, None)
        if state is None:
            return 500, fault(msgid, "The enumeration context is not valid.")
        cpath, pos = state
        cls = cpath.rsplit("/", 1)[1]
        items = CLASSES[cpath][pos:pos + max(1, min(max_el, 2))]
        pos += len(items)
        body = ["<n:PullResponse>"]
        end = pos >= len(CLASSES[cpath])
        if not end:
            nctx = f"uuid:{uuid.uuid4()}"
            with lock:
                contexts[nctx] = (cpath, pos)
            body.append(f"<n:EnumerationContext>{nctx}</n:EnumerationContext>")
        body.append("<n:Items>" + "".join(instance_xml(cpath, cls, i) for i in items) + "</n:Items>")
        if end:
            body.append("<n:EndOfSequence/>")
        body.append("</n:PullResponse>")
        return 200, envelope("http://schemas.xmlsoap.org/ws/2004/09/enumeration/PullResponse", msgid, "".join(body))
    return 500, fault(msgid, "The action is not supported.")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.ctx = None      # the connection's security context once complete
        self.pending = None  # a context in the middle of its handshake

    def log_message(self, fmt, *args):
        sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    @property
    def tls(self):
        return isinstance(self.connection, ssl.SSLSocket)

    def basic_allowed(self):
        return self.tls or self.path.startswith(("/basic/", "/basiconly/"))

    def basic_only(self):
        return self.path.startswith("/basiconly/")

    def reply(self, code, body, ctype="application/soap+xml;charset=UTF-8", extra=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or []):
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def refuse(self, token=None):
        if self.basic_only():
            self.reply(401, "", "text/plain", [("WWW-Authenticate", 'Basic realm="WSMAN"')])
            return
        offers = [("WWW-Authenticate", "Negotiate" + (" " + token if token else ""))]
        if token is None:
            offers.append(("WWW-Authenticate", "Kerberos"))
            if self.basic_allowed():
                offers.append(("WWW-Authenticate", 'Basic realm="WSMAN"'))
        self.reply(401, "", "text/plain", offers)

    def authenticate(self):
        """'gss', 'basic', ('continue', token) or None."""
        auth = self.headers.get("Authorization", "")
        scheme, _, value = auth.partition(" ")
        scheme = scheme.lower()
        if scheme in ("negotiate", "kerberos") and value and not self.basic_only():
            try:
                token = base64.b64decode(value)
            except ValueError:
                return None
            if self.pending is None:
                self.ctx = None
                self.pending = gssapi.SecurityContext(usage="accept")
                kind = ("NTLM" if token.startswith(b"NTLMSSP") else
                        "SPNEGO" if b"\x06\x06\x2b\x06\x01\x05\x05\x02" in token[:20] else "Kerberos")
                sys.stderr.write(f"login begins: {scheme} {kind}\n")
            try:
                out = self.pending.step(token)
            except (gssapi.exceptions.GSSError, ValueError) as e:
                sys.stderr.write(f"authentication failed: {e}\n")
                self.pending = None
                return None
            if not self.pending.complete:
                return ("continue", base64.b64encode(out or b"").decode())
            self.ctx, self.pending = self.pending, None
            self.mutual = base64.b64encode(out).decode() if out else None
            return "gss"
        if scheme == "basic":
            try:
                user = base64.b64decode(value).decode(errors="replace").partition(":")[0]
            except ValueError:
                user = "?"
            sys.stderr.write(f"basic login: {user}\n")
            sys.stderr.flush()
        if scheme == "basic" and self.basic_allowed():
            want = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
            return "basic" if value == want else None
        if not auth and self.ctx is not None:
            self.mutual = None
            return "gss"
        return None

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        path = self.path
        for prefix in ("/basic/", "/basiconly/"):
            if path.startswith(prefix):
                path = path[len(prefix) - 1:]
        if path not in ("/wsman", "/noseal", "/notxml", "/huge", "/silent", "/dropping"):
            self.reply(404, "", "text/plain")  # no listener on this path: before any login
            return
        how = self.authenticate()
        if how is None:
            self.refuse()
            return
        if isinstance(how, tuple):
            self.refuse(how[1])
            return
        extra = [("WWW-Authenticate", "Negotiate " + self.mutual)] if how == "gss" and self.mutual else []
        sealed = self.headers.get("Content-Type", "").startswith("multipart/encrypted")
        if how == "gss" and not raw:
            self.reply(200, "", "text/plain", extra)  # the handshake of an empty request
            return
        if sealed:
            if how != "gss" or self.path == "/noseal":
                self.reply(415, "", "text/plain", extra)
                return
            try:
                request = decrypt_body(self.ctx, raw).decode(errors="replace")
            except (gssapi.exceptions.GSSError, ValueError, struct.error) as e:
                sys.stderr.write(f"unsealing failed: {e}\n")
                self.reply(400, "", "text/plain", extra)
                return
        elif how == "gss" and not self.tls:
            self.refuse()  # unencrypted messages are not allowed over HTTP
            return
        else:
            request = raw.decode(errors="replace")

        if path == "/silent":
            time.sleep(3600)
            return
        if path == "/huge":
            chunk = b"<x>" + b"A" * (1 << 20) + b"</x>"
            self.reply(200, b"<s:Envelope>" + chunk * 50 + b"</s:Envelope>")
            return
        if path == "/notxml":
            code, body = 200, "this is <<< not & xml at all"
        else:
            code, body = soap_reply(path, request)
        if path == "/dropping":
            extra = extra + [("Connection", "close")]
            self.close_connection = True
        if sealed:
            self.reply(code, encrypt_body(self.ctx, body.encode()), ENCRYPTED_TYPE, extra)
        else:
            self.reply(code, body, extra=extra)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--tls-port", type=int)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    servers = [Server(("127.0.0.1", args.port), Handler)]
    if args.tls_port:
        tls = Server(("127.0.0.1", args.tls_port), Handler)
        sctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        sctx.load_cert_chain(args.cert, args.key)
        tls.socket = sctx.wrap_socket(tls.socket, server_side=True)
        servers.append(tls)
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    servers[0].serve_forever()
