#!/usr/bin/env python3
"""HTTPS servers with certificates made here, for the Windows program's certificate checks.

Runs the command given after its own arguments with these in its environment:
  QUORVEL_TLS_CA       the test CA's certificate (DER, in hex), for the Windows store
  QUORVEL_TLS_PROXY    an HTTP proxy that takes every host name to this machine: CONNECT
                       name:port reaches the server on 127.0.0.1:port, whatever the name
  QUORVEL_TLS_SERVERS  name=port;... one server for each way a certificate is made below
Every server answers GET /to/HOST:PORT with a redirect to https://HOST:PORT/, anything else
with 200 and "ok". Usage: tls_world.py COMMAND [ARGUMENT...]
"""
import datetime
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

NOW = datetime.datetime.now(datetime.timezone.utc)


def new_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def name(common_name=None, domain_parts=()):
    attributes = [x509.NameAttribute(NameOID.DOMAIN_COMPONENT, part) for part in domain_parts]
    if common_name is not None:
        attributes.append(x509.NameAttribute(NameOID.COMMON_NAME, common_name))
    return x509.Name(attributes)


class Issued:
    def __init__(self, certificate, key):
        self.certificate, self.key = certificate, key


def issue(subject, key, issuer=None, authority=False, alt_names=None, constraints=None,
          not_before=NOW - datetime.timedelta(hours=1), not_after=NOW + datetime.timedelta(days=2)):
    """A certificate for `key`, signed by `issuer` (an Issued) or by itself."""
    signer = issuer or Issued(None, key)
    builder = (x509.CertificateBuilder()
               .subject_name(subject)
               .issuer_name(issuer.certificate.subject if issuer else subject)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(not_before)
               .not_valid_after(not_after)
               .add_extension(x509.BasicConstraints(ca=authority, path_length=None), critical=True))
    if authority:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                          encipher_only=False, decipher_only=False), critical=True)
    else:
        builder = builder.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
    if alt_names is not None:
        builder = builder.add_extension(x509.SubjectAlternativeName(alt_names), critical=False)
    if constraints is not None:
        builder = builder.add_extension(constraints, critical=True)
    return Issued(builder.sign(signer.key, hashes.SHA256()), key)


def pem(certificate):
    return certificate.public_bytes(serialization.Encoding.PEM)


def with_broken_signature(certificate):
    """The same certificate with the last byte of its signature changed, in PEM."""
    der = bytearray(certificate.public_bytes(serialization.Encoding.DER))
    der[-1] ^= 0x01
    return ssl.DER_cert_to_PEM_cert(bytes(der)).encode()


def dns(*names):
    return [x509.DNSName(n) for n in names]


def make_servers():
    """name -> (the chain the server sends as PEM, its key)."""
    import ipaddress
    ca_key, other_key, intermediate_key, leaf_key = new_key(), new_key(), new_key(), new_key()
    # Authorities outlive every leaf, so that only the expired leaf is out of its time.
    lasting = dict(not_before=NOW - datetime.timedelta(days=10), not_after=NOW + datetime.timedelta(days=10))
    ca = issue(name("Quorvel Test Root"), ca_key, authority=True, **lasting)
    unknown_ca = issue(name("Unknown Test Root"), other_key, authority=True, **lasting)
    intermediate = issue(name("Quorvel Test Intermediate"), intermediate_key, issuer=ca, authority=True, **lasting)
    constrained = issue(name("Quorvel Constrained Intermediate"), intermediate_key, issuer=ca, authority=True, **lasting,
                        constraints=x509.NameConstraints(
                            permitted_subtrees=[x509.DNSName("allowed.larkspan.com")], excluded_subtrees=None))
    not_an_authority = issue(name("leaf.larkspan.com"), intermediate_key, issuer=ca,
                             alt_names=dns("leaf.larkspan.com"), **lasting)

    def leaf(issuer=ca, common_name="downloads.larkspan.com", alt_names=dns("downloads.larkspan.com"), **extra):
        return issue(name(common_name), leaf_key, issuer=issuer, alt_names=alt_names, **extra).certificate

    servers = {
        "good": [leaf(issuer=intermediate), intermediate.certificate],
        "wildcard": [leaf(alt_names=dns("*.larkspan.com"))],
        "unknown-ca-unsent": [leaf(issuer=unknown_ca)],
        "leaf-issued-leaf": [leaf(issuer=not_an_authority), not_an_authority.certificate],
        "outside-name-constraint": [leaf(issuer=constrained), constrained.certificate],
        "broken-signature-unsent-issuer": [with_broken_signature(leaf(issuer=unknown_ca))],
        "broken-signature": [with_broken_signature(leaf())],
        "expired": [leaf(not_before=NOW - datetime.timedelta(days=3), not_after=NOW - datetime.timedelta(days=1))],
        "star-com": [leaf(alt_names=dns("*.com"))],
        "ip-in-dns-name": [leaf(common_name="127.0.0.1", alt_names=dns("127.0.0.1"))],
        "cn-star-star-com": [leaf(common_name="*.*.com", alt_names=None)],
        "cn-star": [leaf(common_name="*", alt_names=None)],
        "cn-partial-wildcard": [leaf(common_name="d*.larkspan.com", alt_names=None)],
        "domain-parts-only": [issue(name(None, ("larkspan", "com")), leaf_key, issuer=ca).certificate],
        "ip-addresses": [leaf(common_name="loopback", alt_names=[
            x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.IPAddress(ipaddress.ip_address("::1"))])],
        "punycode": [leaf(common_name="xn--bcher-kva.larkspan.com", alt_names=dns("xn--bcher-kva.larkspan.com"))],
    }
    key_pem = leaf_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption())
    chains = {n: b"".join(c if isinstance(c, bytes) else pem(c) for c in chain) for n, chain in servers.items()}
    return ca.certificate.public_bytes(serialization.Encoding.DER), chains, key_pem


def serve_forever(listener, handle):
    while True:
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=handle, args=(connection,), daemon=True).start()


def answer_https(context, connection):
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            request = b""
            while b"\r\n\r\n" not in request:
                piece = tls.recv(4096)
                if not piece:
                    return
                request += piece
            path = request.split(b" ")[1].decode("latin-1")
            if path.startswith("/to/"):
                response = (f"HTTP/1.1 302 Found\r\nLocation: https://{path[4:]}/\r\n"
                            "Content-Length: 0\r\nConnection: close\r\n\r\n")
            else:
                response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
            tls.sendall(response.encode())
    except (OSError, ssl.SSLError, IndexError):
        pass  # a client that refused the server hangs up in the middle


def pipe(source, target):
    try:
        while piece := source.recv(65536):
            target.sendall(piece)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def answer_proxy(connection):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = connection.recv(4096)
            if not piece:
                return connection.close()
            request += piece
        method, target = request.split(b" ")[:2]
        port = int(target.rsplit(b":", 1)[1])
        if method != b"CONNECT":
            raise ValueError(method)
        upstream = socket.create_connection(("127.0.0.1", port))
        connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        threading.Thread(target=pipe, args=(upstream, connection), daemon=True).start()
        pipe(connection, upstream)
    except (OSError, ValueError, IndexError):
        connection.close()


def listen():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener


def main():
    ca_der, chains, key_pem = make_servers()
    ports = []
    with tempfile.TemporaryDirectory(prefix="quorvel-tls-") as folder:
        key_file = os.path.join(folder, "key.pem")
        with open(key_file, "wb") as f:
            f.write(key_pem)
        for server, chain in chains.items():
            chain_file = os.path.join(folder, server + ".pem")
            with open(chain_file, "wb") as f:
                f.write(chain)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(chain_file, key_file)
            listener = listen()
            ports.append(f"{server}={listener.getsockname()[1]}")
            threading.Thread(target=serve_forever, daemon=True,
                             args=(listener, lambda c, context=context: answer_https(context, c))).start()
        proxy = listen()
        threading.Thread(target=serve_forever, args=(proxy, answer_proxy), daemon=True).start()
        environment = dict(os.environ,
                           QUORVEL_TLS_CA=ca_der.hex(),
                           QUORVEL_TLS_PROXY=f"http://127.0.0.1:{proxy.getsockname()[1]}",
                           QUORVEL_TLS_SERVERS=";".join(ports))
        return subprocess.run(sys.argv[1:], env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
