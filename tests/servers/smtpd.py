#!/usr/bin/python3
# SMTP receivers of the e-mail alarm tests (aiosmtpd), all on 127.0.0.1:
#   plain     AUTH LOGIN (user "alarm", password "secret") without TLS, no STARTTLS
#   starttls  offers STARTTLS; AUTH only after it
#   smtps     implicit TLS from the first byte
#   legacy    answers EHLO with 502, so clients must fall back to HELO
#   rude      (not aiosmtpd) greets with 554 and closes
#   catls     offers STARTTLS with a certificate signed by the test CA
#   refusetls offers STARTTLS and refuses it with a two-line 454 reply (each STARTTLS is
#             logged as {"server": "refusetls", "starttls": true})
#   stalltls  offers STARTTLS, answers it with 220 and then says nothing (the client's TLS
#             handshake times out); logged like refusetls
#   authreq, refusetls-auth, stalltls-auth: plain, refusetls and stalltls that take a message
#             only after AUTH ("530 5.7.0 Authentication required" before)
# Every AUTH that reaches the end of its exchange is logged as {"server": NAME, "auth": true}.
# A recipient whose address starts with "refused" is rejected with 550. Every accepted
# message is appended to LOG as one JSON line. The ports go to PORTS_FILE as KEY=VALUE lines.
import asyncio, json, os, ssl, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ports_file, log_path, cert, key, ca_cert, ca_key = sys.argv[1:7]


class Handler:
    def __init__(self, name):
        self.name = name

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        rec = {
            "server": self.name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "authenticated": bool(session.authenticated),
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "",
            "mail_options": envelope.mail_options,
            "content": envelope.original_content.decode("utf-8", "replace"),
        }
        with open(log_path, "a") as f:
            f.write(json.dumps(rec) + "\n")
        return "250 2.0.0 Message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    with open(log_path, "a") as f:
        f.write(json.dumps({"server": server.event_handler.name, "auth": True}) + "\n")
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == b"alarm" and auth_data.password == b"secret"
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class LegacySMTP(SMTP):
    async def smtp_EHLO(self, hostname):
        await self.push("502 5.5.2 Command not recognized")


def log_starttls(smtp):
    with open(log_path, "a") as f:
        f.write(json.dumps({"server": smtp.event_handler.name, "starttls": True}) + "\n")


class RefuseTlsSMTP(SMTP):
    async def smtp_STARTTLS(self, arg):
        log_starttls(self)
        await self.push("454-4.7.0 TLS not available")
        await self.push("454 4.7.0 try again later")


class StallTlsSMTP(SMTP):
    async def smtp_STARTTLS(self, arg):
        log_starttls(self)
        await self.push("220 2.0.0 Ready to start TLS")
        await asyncio.sleep(30)
        self.transport.close()


async def main():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ca_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ca_ctx.load_cert_chain(ca_cert, ca_key)
    common = dict(authenticator=authenticator, hostname="testmx.local")
    servers = {
        "PORT": (lambda: SMTP(Handler("plain"), auth_require_tls=False, **common), None),
        "STARTTLS_PORT": (lambda: SMTP(Handler("starttls"), tls_context=ctx, auth_require_tls=True, **common), None),
        "SMTPS_PORT": (lambda: SMTP(Handler("smtps"), auth_require_tls=False, **common), ctx),
        "LEGACY_PORT": (lambda: LegacySMTP(Handler("legacy"), auth_require_tls=False, **common), None),
        "CA_STARTTLS_PORT": (lambda: SMTP(Handler("catls"), tls_context=ca_ctx, auth_require_tls=False, **common), None),
        "REFUSETLS_PORT": (lambda: RefuseTlsSMTP(Handler("refusetls"), tls_context=ctx, auth_require_tls=False,
                                                  **common), None),
        "STALLTLS_PORT": (lambda: StallTlsSMTP(Handler("stalltls"), tls_context=ctx, auth_require_tls=False,
                                                **common), None),
        "AUTHREQ_PORT": (lambda: SMTP(Handler("authreq"), auth_require_tls=False, auth_required=True, **common),
                         None),
        "REFUSETLS_AUTH_PORT": (lambda: RefuseTlsSMTP(Handler("refusetls-auth"), tls_context=ctx,
                                                       auth_require_tls=False, auth_required=True, **common), None),
        "STALLTLS_AUTH_PORT": (lambda: StallTlsSMTP(Handler("stalltls-auth"), tls_context=ctx,
                                                     auth_require_tls=False, auth_required=True, **common), None),
    }
    lines = []
    running = []
    for key_name, (factory, tls) in servers.items():
        srv = await asyncio.get_running_loop().create_server(factory, "127.0.0.1", 0, ssl=tls)
        running.append(srv)
        lines.append("%s=%d" % (key_name, srv.sockets[0].getsockname()[1]))
    async def rude(reader, writer):
        writer.write(b"554 5.3.2 testmx.local Service not available\r\n")
        await writer.drain()
        writer.close()

    srv = await asyncio.start_server(rude, "127.0.0.1", 0)
    running.append(srv)
    lines.append("RUDE_PORT=%d" % srv.sockets[0].getsockname()[1])
    with open(ports_file + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.rename(ports_file + ".tmp", ports_file)
    await asyncio.Event().wait()


asyncio.run(main())
