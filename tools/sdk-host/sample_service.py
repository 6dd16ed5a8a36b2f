#!/usr/bin/env python3
"""A sample of the offer SDK's service for ombrix-sdk-host: one canned reply for each request
its scenarios make, so that every scenario can be run by hand.

    sample_service.py [PORT]      (PORT 0 or none: the system picks one)

then, in another terminal,

    build/tools/sdk-host/ombrix-sdk-host --sdk-server 127.0.0.1:PORT --home /tmp/h --out /tmp/o quote

Prints "Serving HTTP on 127.0.0.1 port N" once it listens, and each request it answers.
The replies are the service's XML: a root <VazavuDerudedReturnObject> holding the answer's
elements (see the README's section on ombrix-sdk-host). Standard library only.
"""
import base64
import http.server
import os
import struct
import sys
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from command_line import read_command_line, read_port  # noqa: E402 (found through the path above)


def solid_png(width, height, rgb):
    """The PNG bytes of a picture of one colour."""
    row = b"\x00" + bytes(rgb) * width
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def wrap(inner):
    return ('<?xml version="1.0"?><VazavuDerudedReturnObject>' + inner +
            "</VazavuDerudedReturnObject>")


def b64(data):
    return base64.b64encode(data).decode("ascii")


ACCOUNT = ("<UserAccountObject><CurrencyName>Gems</CurrencyName>"
           "<TokenPoints>2000</TokenPoints></UserAccountObject>")


def store_item(origin):
    return ("<VGStoreItemReturnClass><VGStoreItemID>s1</VGStoreItemID><Name>Shield</Name>"
            "<VGStoreItemTypeName>Armour</VGStoreItemTypeName><Price>1500</Price>"
            "<Description>Sturdy.</Description><ThumbImageURL>%s/files/thumb.png"
            "</ThumbImageURL><FullImageURL>%s/files/full.png</FullImageURL>"
            "<DatafileURL></DatafileURL></VGStoreItemReturnClass>" % (origin, origin))


def offers(query):
    if query.get("type") == ["1"]:  # applications
        item = ("<OfferReturnClass><Name>Tower Game</Name><Type>1</Type><Amount>1500</Amount>"
                "<Cost>Free</Cost><Currency>Gems</Currency><AdvertiserAppID>app1"
                "</AdvertiserAppID><PublisherUserRecordID>rec1</PublisherUserRecordID>"
                "<ActionURL>http://apps.invalid/tower</ActionURL></OfferReturnClass>")
    else:
        item = ("<OfferReturnClass><Name>Quiz Night</Name><Type>0</Type><Amount>250</Amount>"
                "<Currency>Gems</Currency><Description>Answer ten questions</Description>"
                "<Instructions>Sign up</Instructions><TimeDelay>in 2 days</TimeDelay>"
                "<EmailURL>http://offers.invalid/quiz</EmailURL></OfferReturnClass>")
    return wrap("<Message>Earn gems today</Message><OfferArray>" + item + "</OfferArray>")


# Answers by the request's path, lower-cased (the SDK spells "Service1.asmx" both ways).
def answer(path, query, origin):
    method = path.lower()
    if method == "/service1.asmx/getappicon":
        return "text/xml", wrap("<Icon>%s</Icon>" % b64(solid_png(60, 60, (220, 40, 40))))
    if method == "/service1.asmx/submithighscore":
        return "text/xml", wrap("<SubmitHighScoreReturnObject><DayRank>1</DayRank>"
                                "</SubmitHighScoreReturnObject>")
    if method == "/service1.asmx/gethighscoresbyfilter":
        return "text/xml", wrap(
            "<MoreDataAvailable>0</MoreDataAvailable><UsersBestScore><Rank>2</Rank>"
            "<PlayerName>Host</PlayerName><Score1>700</Score1><Score2>75</Score2>"
            "</UsersBestScore><HighScoresArray><HighScoreClass><Rank>1</Rank><PlayerName>Ann"
            "</PlayerName><Score1>1200</Score1><Score2>3725</Score2><HighScoreID>h1"
            "</HighScoreID></HighScoreClass></HighScoresArray>")
    if method == "/service1.asmx/gethighscoreimage":
        return "text/xml", wrap("<HighScoreImage></HighScoreImage>")
    if method == "/service1.asmx/getquote":
        return "text/xml", wrap("<QuoteObject><Text>Small steps, every day.</Text>"
                                "<Author>Anon</Author></QuoteObject>")
    if method == "/service1.asmx/getpicture":
        return "text/xml", wrap("<PictureObject><Picture>%s</Picture><Name>red</Name>"
                                "</PictureObject>" % b64(solid_png(20, 20, (220, 40, 40))))
    if method == "/service1.asmx/getoffersforpublishercurrencybytype":
        return "text/xml", offers(query)
    if method == "/service1.asmx/getuserofferstatus":
        return "text/xml", wrap(
            "<OfferStatusArray><OfferStatusReturnClass><Name>Quiz Night</Name>"
            "<Status>Incomplete</Status><Type>0</Type><CanEmail>true</CanEmail>"
            "<SupportEmailAddress>help@offers.invalid</SupportEmailAddress>"
            "<DateInitiated>1/2/2010 10:00</DateInitiated><SNUSERID>u1</SNUSERID><ID>s1</ID>"
            "<PrizmoOfferID>77</PrizmoOfferID></OfferStatusReturnClass></OfferStatusArray>")
    if method == "/service1.asmx/getappdetails":
        return "text/xml", wrap("<AppInfoObject><Company>Acme</Company></AppInfoObject>")
    if method == "/service1.asmx/submitappstoreclick":
        return "text/xml", wrap("")
    if method == "/service1.asmx/getallvgstoreitems":
        return "text/xml", wrap(ACCOUNT + "<AllVGStoreItemsArray>" + store_item(origin) +
                                "</AllVGStoreItemsArray>")
    if method == "/service1.asmx/getpurchasedvgstoreitems":
        return "text/xml", wrap(ACCOUNT + "<PurchasedVGStoreItemsArray>" + store_item(origin) +
                                "</PurchasedVGStoreItemsArray>")
    if method == "/service1.asmx/purchasevgwithcurrency":
        return "text/xml", wrap(ACCOUNT + "<Success>true</Success><Message>Yours now</Message>")
    if method == "/files/kit2.png":
        return "image/png", solid_png(30, 30, (40, 80, 220))
    if method == "/files/thumb.png":
        return "image/png", solid_png(57, 57, (40, 180, 60))
    if method == "/files/full.png":
        return "image/png", solid_png(100, 100, (40, 180, 60))
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        origin = "http://%s:%d" % self.server.server_address[:2]
        found = answer(parts.path, urllib.parse.parse_qs(parts.query), origin)
        if found is None:
            self.send_error(404)
            return
        kind, body = found
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_POST = do_GET


def main():
    args = read_command_line("sample_service.py",
                             "usage: tools/sdk-host/sample_service.py [PORT]\n" + __doc__.strip(),
                             most=1)
    port = read_port("sample_service.py", args[0]) if args else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
