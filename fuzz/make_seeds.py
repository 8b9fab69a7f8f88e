#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds follow the wire and file layouts the tests check byte by byte; the
fuzzer grows its own corpus from them in a scratch folder."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def kdsp_reply(kind, op, route, size=844):
    header = struct.pack("<2scBI8sIHHBBH", b"SF", kind, 0, size, bytes(range(1, 9)), 7, op, 0,
                         route, 0, 0x1234)
    info = bytearray(816)
    info[0:8] = bytes([0, 0, 0x00, 0x13, 0x23, 0x01, 0x02, 0x03])
    info[24:24 + 9] = b"Camera-01"
    struct.pack_into("<IIIIIHH", info, 88, 0x0A4DA8C0, 0x00FFFFFF, 0x014DA8C0, 0x014DA8C0, 0, 80,
                     0)
    info[128:128 + 8] = b"2.10.4.1"
    info[152] = ord("K")
    info[452:452 + 7] = b"KD-4410"
    info[492:492 + 26] = b"fe80::213:23ff:fe01:203/64"
    struct.pack_into("<IHHH", info, 724, 2, 0, 1, 1)
    return (header + bytes(info))[:size]


def http_answer(body, extra=b""):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n" % len(body) +
            extra + b"\r\n" + body)


def pieces(data, piece=17):
    """The response target reads a length byte before every piece."""
    out = bytearray([40])  # buffer size byte
    for at in range(0, len(data), piece):
        chunk = data[at:at + piece]
        out.append(len(chunk) - 1)
        out += chunk
    return bytes(out)


def header_file():
    """A saved set's 444-byte header: model, two port records, code, size, count."""
    data = bytearray(444)
    data[0:7] = b"KD-2010"
    for port, name in enumerate([b"Gate", b""]):
        base = 32 + port * 100
        struct.pack_into("<ii", data, base, 0, port)
        data[base + 8:base + 8 + len(name)] = name
        struct.pack_into("<11i", data, base + 56, 1, 80, 2, 25, 1, 1, -100, 2, 30, 4000, 1)
    data[432:434] = b"Q7"
    struct.pack_into("<ii", data, 436, 300, 2)
    return bytes(data)


SEEDS = {
    "kdsp_receive_fuzz": {
        "search_reply_k": kdsp_reply(b"K", 0x0200, 0),
        "scan_reply_j": kdsp_reply(b"J", 0x0204, 5),
        "set_reply_routed": kdsp_reply(b"I", 0x0201, 1),
        "short": b"SF" + b"\0" * 25,
    },
    "http_response_fuzz": {
        "content_length": pieces(http_answer(b"IsLimit=0\r\nIsAuth=2\r\n")),
        "chunked": pieces(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n"),
        "digest_401": pieces(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest "
                             b"realm=\"GoAhead\", nonce=\"abc123\", opaque=\"5ccc\", qop=\"auth\"\r\n"
                             b"Content-Length: 0\r\n\r\n"),
        "close_delimited": pieces(b"HTTP/1.0 302 Found\r\nLocation: /index.html\r\n\r\nmoved"),
    },
    "http_chunk_fuzz": {
        "two_chunks": b"\x40\x05" + b"4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\n\r\n",
        "hex_upper": b"\x10\x00" + b"1A\r\n" + b"x" * 26 + b"\r\n0\r\n\r\n",
    },
    "http_challenge_fuzz": {
        "digest": b"WWW-Authenticate: Digest realm=\"GoAhead\", nonce=\"5f1b\", "
                  b"opaque=\"d41d\", qop=\"auth\", algorithm=MD5\r\n",
        "probe": b"IsLimit=1\r\nIsAuth=2\r\n",
        "credentials": b"d:secret",
        "not_found": b"<html>Site or Page Not Found</html> 404",
    },
    "http_tcfg_fuzz": {
        "key_value": b"=HostName\nHostName = \"camera-01\" # name\nPort=80\n",
        "columns": b"\tPort\nPort\t80\t443\nName\tcam\n\n",
    },
    "lang_file_fuzz": {
        "english": b"\xef\xbb\xbf[Message]\r\nNotReady=Search is not finished.\r\n"
                   b"; comment\r\n[Main]\r\nTitle=Vistrel\r\n",
        "legacy": b"[Message]\nNotReady=Gr\xfc\xdfe\n",
    },
    "credentials_csv_fuzz": {
        "plain": b"mac,admin,password\n0A1B2C000001,root,Secret-pw1\n",
        "quoted": b"\xef\xbb\xbfPassword,MAC,Admin\r\n\"a\"\"b,c\",0a:1b:2c:00:00:02,\"root\"\r\n\r\n",
        "bad_line": b"mac,admin,password\n0A1B2C000003,root\n",
    },
    "config_pages_fuzz": {
        "port_page": http_answer(b"QVMODID=0;\r\n\t\tPORTID=1;\r\nCAMNAME=\"Back Door\";\r\n"
                                 b"QUALITY= 80;\r\nMDSENS=-100;\r\nCODECTYPE=2;\r\n"),
        "server_page": http_answer(b"SYF_STR1=\"KD2010 AABBCCDD-1234Q7XYZ\";\r\n"
                                   b"VIDEO_FORMAT_CFG=1;\r\n"),
        "file_answer": http_answer(b"\x01\x00ctl"),
        "upload_answer": b"<html>UPLD_FILEBYTESIZE = 312 ;</html>",
        "header_file": header_file(),
    },
    "list_file_fuzz": {
        "export": b"VERSION = 1\r\n\r\n#IP Address\t\tHTTP port\r\n"
                  b"10.20.0.12\t\t8080\t\tdhcp\t\tKD-2010\t\t0013230ABC02\t\thall 2\t\t"
                  b"255.255.255.0\t\t10.20.0.1\t\t10.20.0.2\t10.20.0.3\t\t4.30.2\t\tSFJ\t\t\t\t0\r\n",
        "loose": b"VERSION=1\n10.20.0.21 80 static KD-4410 0013230ABC21 hall 2 255.255.255.0 "
                 b"10.20.0.1 10.20.0.2 10.20.0.3 4.30 SFK fe80::1 2\n",
    },
    "settings_file_fuzz": {
        "position": b"[Nodaris]\r\nX_POS=120\r\nY_POS=80\r\n",
        "other_sections": b"[Other]\nY_POS=1\n[Nodaris]\nX_POS=-5\n",
        # Once lost a written value: the section line kept a carriage return.
        "stray_cr": b"[Nodaris]\r\r\n_P \x00\x00\nXris]\r\n_P \x00\x00\x0020\r\nY_POS=[",
    },
}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    for target, seeds in SEEDS.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
