#!/usr/bin/python3
"""Checks the WS-Management fixture with Debian's WinRM client (python3-winrm): an Enumerate
and the Pulls of Win32_Process over NTLM and over Kerberos, message encryption always on.
If this client cannot read the processes, the fixture is wrong, not the product.

Debian's pykerberos lacks the two WinRM sealing calls that requests_kerberos uses for
message encryption. For the Kerberos run a small module in its place provides the calls
requests_kerberos makes (context set-up, steps, sealing) with python3-gssapi over the same
MIT library; the HTTP exchange of requests_kerberos and the framing of python3-winrm stay
as shipped.

usage: winrm_client_check.py STATE_DIR   (reads STATE_DIR/winrm.env)
The NTLM client hashes with MD4: run it with OPENSSL_CONF=openssl-legacy.cnf (beside it).
"""
import base64
import os
import re
import subprocess
import sys
import tempfile
import types

import gssapi
from gssapi.raw import IOV, IOVBufferType
import gssapi.raw as graw


def kerberos_shim():
    m = types.ModuleType("kerberos")
    m.GSS_C_DELEG_FLAG, m.GSS_C_MUTUAL_FLAG, m.GSS_C_SEQUENCE_FLAG = 1, 2, 8

    class GSSError(Exception):
        pass

    class Ctx:
        pass

    def init(spn, gssflags=0, principal=None):
        c = Ctx()
        name = gssapi.Name(spn, gssapi.NameType.hostbased_service)
        c.ctx = gssapi.SecurityContext(name=name, usage="initiate", mech=gssapi.MechType.kerberos,
                                       flags=[gssapi.RequirementFlag.mutual_authentication,
                                              gssapi.RequirementFlag.out_of_sequence_detection,
                                              gssapi.RequirementFlag.confidentiality,
                                              gssapi.RequirementFlag.integrity])
        c.out = b""
        return 1, c

    def step(c, challenge, channel_bindings=None):
        try:
            c.out = c.ctx.step(base64.b64decode(challenge) if challenge else None) or b""
        except gssapi.exceptions.GSSError as e:
            raise GSSError(str(e))
        return 1 if c.ctx.complete else 0

    def response(c):
        return base64.b64encode(c.out).decode()

    def encrypt(c, message):
        iov = IOV((IOVBufferType.header, True, None), message, (IOVBufferType.padding, True, None),
                  std_layout=False)
        graw.wrap_iov(c.ctx, iov, confidential=True)
        return iov[1].value + (iov[2].value or b""), iov[0].value

    def decrypt(c, sealed, header):
        iov = IOV((IOVBufferType.header, False, header), sealed, std_layout=False)
        graw.unwrap_iov(c.ctx, iov)
        return iov[1].value

    m.GSSError = GSSError
    m.authGSSClientInit, m.authGSSClientStep, m.authGSSClientResponse = init, step, response
    m.authGSSWinRMEncryptMessage, m.authGSSWinRMDecryptMessage = encrypt, decrypt
    m.authGSSClientClean = lambda c: 1
    return m


ENUMERATE = """<?xml version="1.0" encoding="UTF-8"?>
<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:n="http://schemas.xmlsoap.org/ws/2004/09/enumeration" xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd">
<s:Header><a:To>{url}</a:To><w:ResourceURI s:mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/wmi/root/cimv2/Win32_Process</w:ResourceURI>
<a:ReplyTo><a:Address s:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address></a:ReplyTo>
<a:Action s:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2004/09/enumeration/{action}</a:Action>
<a:MessageID>uuid:0000-{n}</a:MessageID></s:Header><s:Body>{body}</s:Body></s:Envelope>"""


def captions(protocol, url):
    reply = protocol.send_message(ENUMERATE.format(url=url, action="Enumerate", n=0, body="<n:Enumerate/>"))
    found, n = [], 0
    while True:
        text = reply.decode() if isinstance(reply, bytes) else reply
        found += re.findall(r"<p:Caption>([^<]*)</p:Caption>", text)
        if "EndOfSequence" in text:
            return found
        ctx = re.search(r"<n:EnumerationContext>([^<]*)<", text).group(1)
        n += 1
        reply = protocol.send_message(ENUMERATE.format(
            url=url, action="Pull", n=n,
            body=f"<n:Pull><n:EnumerationContext>{ctx}</n:EnumerationContext><n:MaxElements>5</n:MaxElements></n:Pull>"))


def main():
    env = dict(line.rstrip("\n").split("=", 1) for line in open(os.path.join(sys.argv[1], "winrm.env")))
    url = f"http://127.0.0.1:{env['PORT']}/wsman"
    os.environ["KRB5_CONFIG"] = env["KRB5_CONFIG"]
    ccache = tempfile.mkdtemp()
    os.environ["KRB5CCNAME"] = f"FILE:{ccache}/cc"
    subprocess.run(["kinit", f"{env['KRB_USER']}@{env['REALM']}"], input=env["KRB_PASSWORD"] + "\n",
                   text=True, check=True, stdout=subprocess.DEVNULL)
    sys.modules["kerberos"] = kerberos_shim()
    import winrm.protocol
    failures = 0
    for transport, user, password in (("ntlm", f"{env['NTLM_DOMAIN']}\\{env['USER']}", env["PASSWORD"]),
                                      ("kerberos", f"{env['KRB_USER']}@{env['REALM']}", env["KRB_PASSWORD"])):
        p = winrm.protocol.Protocol(url, transport=transport, username=user, password=password,
                                    message_encryption="always", read_timeout_sec=30, operation_timeout_sec=20)
        try:
            got = captions(p, url)
            ok = "a.exe" in got and "svchost.exe" in got and p.transport.encryption is not None
            print(f"{transport}: {'ok' if ok else 'WRONG'} {got}")
        except Exception as e:  # the report names what broke
            ok = False
            print(f"{transport}: FAILED {type(e).__name__}: {e}")
        failures += not ok
    # Wrong password over NTLM: refused.
    p = winrm.protocol.Protocol(url, transport="ntlm", username=env["USER"], password="wrong",
                                message_encryption="always", read_timeout_sec=30, operation_timeout_sec=20)
    try:
        captions(p, url)
        print("ntlm wrong password: WRONG, accepted")
        failures += 1
    except winrm.exceptions.InvalidCredentialsError:
        print("ntlm wrong password: refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
