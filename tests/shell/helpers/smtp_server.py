#!/usr/bin/env python3
"""The mail server of the mail tests: SMTP on an ephemeral port of 127.0.0.1, in plain text,
with STARTTLS or with TLS from the first byte, optionally asking for a login. It prints
"PORT <n>" once it accepts connections, and writes every message it accepts as one JSON line to --out: envelope, whether the session was encrypted, the login used, the
message bytes in Base64, and what Python's own mail package reads from them (decoded headers,
the text of the body, the attachments), so that the tests do not check the program's encoding
with the program's own decoder. --refuse-sender and --refuse-recipient name an address the
server refuses; in the mode "silent" it accepts connections and never answers. It stops by
itself after --lifetime seconds."""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, out, refuse_sender, refuse_recipient):
        self.out = out
        self.refuse_sender = refuse_sender
        self.refuse_recipient = refuse_recipient

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.refuse_sender and address.lower() == self.refuse_sender.lower():
            return "553 5.7.1 Sender address rejected: not owned by user"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse_recipient and address.lower() == self.refuse_recipient.lower():
            return "550 5.1.1 Recipient address rejected: User unknown"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        encrypted = server.transport.get_extra_info("ssl_object") is not None
        login = None
        if isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "replace")
        data = envelope.original_content
        message = email.message_from_bytes(data, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": encrypted,
            "login": login,
            "data": base64.b64encode(data).decode("ascii"),
            "headers": {name: str(value) for name, value in message.items()},
            "body": body.get_content() if body is not None else None,
            "attachments": [
                {"name": part.get_filename(),
                 "data": base64.b64encode(part.get_content()).decode("ascii")}
                for part in message.iter_attachments()],
            "defects": [type(defect).__name__ for defect in message.defects],
        }
        with open(self.out, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode("utf-8")
              and auth_data.password == password.encode("utf-8"))
        # Not handled here: aiosmtpd itself answers a failed login with 535.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return authenticate


class Silent(asyncio.Protocol):
    """Takes the connection and says nothing: a server that hangs."""


async def serve(args):
    loop = asyncio.get_running_loop()
    if args.mode == "silent":
        server = await loop.create_server(Silent, host="127.0.0.1", port=0)
        print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
        async with server:
            await asyncio.sleep(args.lifetime)
        return
    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    authenticator = None
    if args.user:
        authenticator = make_authenticator(args.user, args.password)
    recorder = Recorder(args.out, args.refuse_sender, args.refuse_recipient)

    def factory():
        return SMTP(recorder,
                    hostname="localhost",
                    tls_context=context if args.mode == "starttls" else None,
                    require_starttls=args.mode == "starttls" and args.require_tls,
                    authenticator=authenticator,
                    auth_required=authenticator is not None,
                    auth_require_tls=False)

    server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                      ssl=context if args.mode == "tls" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await asyncio.sleep(args.lifetime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls", "silent"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--require-tls", action="store_true")
    parser.add_argument("--refuse-sender")
    parser.add_argument("--refuse-recipient")
    parser.add_argument("--out", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
