#!/usr/bin/env python3
"""Result pages in each charset of "Charset of result pages", in a real browser.

Kestro4 is set up as in BrowserSearch_test.py over the test documents and started once for
each charset the option may hold (utf-8, windows-1251, koi8-r). Headless chromium signs in,
picks the zone and types a Russian word into the search box: the page must find its document,
the browser must read the page in the charset the option names, and what it shows must be the
document's own text, signs that the charset lacks included; the page's sort link must search
for the same word again.

Exit status 77 (the test is skipped) when chromium, its driver or selenium is missing.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

import BrowserSearch_test as base
from BrowserSearch_test import SKIPPED, Browser, Server, browser_parts, check, \
    sign_in_and_pick_the_zone

# The option's text and the name the browser gives the page's charset.
CHARSETS = (("utf-8", "UTF-8"), ("windows-1251", "windows-1251"), ("koi8-r", "KOI8-R"))
WORD = "пятницу"
DOCUMENT = "text-russian-cp1251-typographic.txt"
# The document's line, as a reader sees it: KOI8-R holds neither the guillemets, the dash nor
# the ellipsis.
LINE = "«Зимний план» — перенести на пятницу…"


def set_charset(server, charset):
    """The option "MetaContentCharset" in the server's registry hive."""
    path = os.path.join(server.env["KESTRO_REGISTRY"], "HKEY_LOCAL_MACHINE.reg")
    with open(path, encoding="cp1251", newline="") as f:
        hive = f.read()
    hive, count = re.subn(r'^"MetaContentCharset"="[^"\r\n]*"',
                          '"MetaContentCharset"="%s"' % charset, hive, flags=re.M)
    check(count == 1, "no MetaContentCharset in the hive")
    with open(path, "w", encoding="cp1251", newline="") as f:
        f.write(hive)


def search_in_russian(browser, charset, shown):
    found, items = browser.search(WORD)
    names = [name for _, name in items]
    check(DOCUMENT in names, "%s: %s found nothing of %s: %r" % (charset, WORD, DOCUMENT, names))
    read = browser.driver.execute_script("return document.characterSet")
    check(read == shown, "%s: the browser read the page as %s" % (charset, read))
    check(browser.find("#q").get_attribute("value") == WORD,
          "%s: the search box holds %r" % (charset, browser.find("#q").get_attribute("value")))
    text = browser.find(".results").text
    check(LINE in text and "\ufffd" not in text, "%s: the page shows %r" % (charset, text))
    check(any(mark.startswith("пятниц") for mark in browser.marks()),
          "%s: hits unmarked: %r" % (charset, browser.marks()))
    browser.follow(browser.driver.find_element(base.By.LINK_TEXT, "by name"))
    _, again = browser.results()
    check(DOCUMENT in [name for _, name in again],
          "%s: the sort link lost the word: %r" % (charset, again))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built program folder")
    parser.add_argument("--setup", required=True, help="the installer step KySetup")
    parser.add_argument("--documents", required=True, help="the documents of the zone")
    args = parser.parse_args()
    chromium, driver, missing = browser_parts()
    if missing:
        print("SKIPPED: the browser test lacks " + missing)
        return SKIPPED
    root = tempfile.mkdtemp(prefix="kestro-charsets-")
    server = browser = None
    statuses = []
    try:
        server = Server(root, args.program, args.setup, args.documents, 10)
        browser = Browser(chromium, driver, root)
        for charset, shown in CHARSETS:
            set_charset(server, charset)
            address = server.start()
            browser.driver.delete_all_cookies()
            sign_in_and_pick_the_zone(browser, address)
            search_in_russian(browser, charset, shown)
            statuses.append(server.stop())
            server.process = None
    finally:
        if browser:
            browser.close()
        if server:
            statuses.append(server.stop())
        shutil.rmtree(root, ignore_errors=True)
    check(all(status == 0 for status in statuses), "Kestro4 ended with %r" % statuses)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
