#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_xpc_request and fuzz_xpc_reply in the byte form that
FuzzObjectBuilder.hpp reads. Run from anywhere; it rewrites corpus/xpc_request and corpus/xpc_reply."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
# The vocabulary is read from the builder itself, so the two cannot drift apart.
with open(os.path.join(HERE, "FuzzObjectBuilder.hpp")) as header:
    block = re.search(r"kVocabulary = \{(.*?)\};", header.read(), re.S).group(1)
VOCABULARY = re.findall(r'"([^"]*)"', block)


def text(s):
    if s in VOCABULARY:
        return bytes([0xC0 + VOCABULARY.index(s)])
    raw = s.encode()
    assert len(raw) < 48
    return bytes([len(raw)]) + raw


def null():
    return bytes([0])


def boolean(b):
    return bytes([1, 1 if b else 0])


def string(s):
    return bytes([5]) + text(s)


def data(s):
    return bytes([6]) + text(s)


def array(*items):
    return bytes([7, len(items)]) + b"".join(items)


def dictionary(**entries):
    assert len(entries) < 8
    return bytes([8, len(entries)]) + b"".join(text(k) + v for k, v in entries.items())


def error(kind):
    return bytes([9, kind])


UUID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"


def route(namespace, path, message, reply):
    return dictionary(**{
        "namespace": dictionary(**{namespace: dictionary()}),
        "pathComponents": array(string(path)),
        "messageType": string(message) if message else null(),
        "replyType": string(reply) if reply else null(),
        "sequentialReplyType": null(),
        "expectsReply": boolean(reply is not None),
    })


def request(route_object, payload=None, bookmark=True, request_id=UUID):
    entries = {"__route": route_object, "__request_id": string(request_id)}
    if payload is not None:
        entries["__payload"] = payload
    if bookmark:
        entries["__client_bookmark"] = data("bookmark")
    return dictionary(**entries)


def failure(type_name, underlying=None):
    entries = {"localizedDescription": string("The operation failed."), "typeName": string(type_name)}
    if underlying is not None:
        entries["underlyingError"] = underlying
    return dictionary(**{"__request_id": string(UUID),
                         "__error": dictionary(handlerError=dictionary(_0=dictionary(**entries)))})


REQUESTS = {
    "set_checksum": request(route("apiUser", "setChecksum", "String", None), string("abc")),
    "install_pkg": request(route("apiUser", "installPKG", None, "Bool")),
    "noop": request(route("packageInternal", "noop", None, None)),
    "no_bookmark": request(route("apiUser", "uninstall", None, None), bookmark=False),
    "bad_id": request(route("apiUser", "installPKG", None, "Bool"), request_id="request-1"),
}

REPLIES = {
    "installed": dictionary(__request_id=string(UUID), __payload=boolean(True)),
    "only_id": dictionary(__request_id=string(UUID)),
    "invalid_checksum": failure("XPCActionError", dictionary(InvalidChecksum=dictionary(_0=string("abc")))),
    "install_failed": failure("XPCActionError",
                              dictionary(InstallPKGError=dictionary(_0=string("failed"), _1=string("output")))),
    "other_type": failure("InstallerError", dictionary(FileNotFoundError=dictionary(_0=string("/p.pkg")))),
    "not_encoded": failure("NSError"),
    "route_mismatch": dictionary(__request_id=string(UUID), __error=dictionary(
        routeMismatch=dictionary(routeName=array(string("installPKG")), description=string("why")))),
    "interrupted": error(1),
    "bad_id": dictionary(__request_id=string("42"), __payload=boolean(True)),
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(content)


write("xpc_request", REQUESTS)
write("xpc_reply", REPLIES)
