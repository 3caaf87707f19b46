#!/usr/bin/env python3
"""What a searcher opens, in a real browser.

Kestro4 is set up as BrowserSearch_test.py sets it up, over a zone of its own documents, with
three documents on a page and a highlight tag of the administrator's own. Headless chromium
signs in, picks the zone and then: opens through the Open link a page whose script tries to
read the session from its address and search with it (the script must run not at all, in a
document of an origin of its own); downloads a text under a Cyrillic name (saved under that
name, byte for byte); opens a UTF-8, a Windows Cyrillic and a DOS Cyrillic text (each shown as
written); sees the hits wrapped in the administrator's tag, looking as that tag says; follows
every link of the result page of a 2,700-character query (each answers that query's result
page); and opens an address the server does not know (the not-found page, which leads back to
the start page).

Exit status 77 (the test is skipped) when chromium, its driver or selenium is missing.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import BrowserSearch_test as browser_search  # noqa: E402
from BrowserSearch_test import DOCS_ON_PAGE, ZONE, Browser, Server, check  # noqa: E402

if browser_search.webdriver:
    from selenium.webdriver.common.by import By

TITLE = "Harbour notice"
# The administrator's open tag: green text, where the shipped tag is red.
SEL_START = "<font color='#008000'>"
SEL_START_COLOUR = "rgba(0, 128, 0, 1)"
# The Russian every text holds, whatever its code page.
RUSSIAN = "Приказ по складу"

SCRIPT_PAGE = """<html><head><title>%s</title></head><body>
<p>scriptprobe: the harbour opens at dawn.</p>
<script>
document.title = "script ran";
document.body.insertAdjacentHTML("beforeend", "<p id='ran'>script ran</p>");
var session = location.href.split("?").pop();
fetch("/?;%s|FIND||" + session + "$lighthouse$1|0|||").then(function (r) { return r.text(); })
    .then(function (page) { document.title = "reached " + page.length; });
</script></body></html>
""" % (TITLE, ZONE)

# File name, text, a word only it holds.
TEXTS = [
    ("Зимний отчёт.txt", "utf-8", "wintercoal"),
    ("windows.txt", "cp1251", "windowscoal"),
    ("dos.txt", "cp866", "doscoal"),
]


def set_string(hive, section, name, value):
    """The hive text with the string value name of the section set."""
    header = re.search(r"^\[" + section + r"\]\r?\n", hive, re.M)
    check(header, "no section " + section)
    end = hive.find("\n[", header.end())
    end = len(hive) if end < 0 else end
    line = '"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"'))
    body, count = re.subn(r'^"%s"=".*"' % name, lambda _: line, hive[header.end():end],
                          flags=re.M)
    check(count == 1, "no value %s in %s" % (name, section))
    return hive[:header.end()] + body + hive[end:]


def make_documents(folder, fixtures):
    os.makedirs(folder)
    with open(os.path.join(folder, "script.htm"), "w", encoding="ascii") as f:
        f.write(SCRIPT_PAGE)
    for name, encoding, word in TEXTS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write((RUSSIAN + "\r\nСклад открыт.\r\n" + word + "\r\n").encode(encoding))
    # More documents that hold "склад", for a result of several pages.
    for name in ("text-koi8r.txt", "note-russian.rtf", "note-russian.html"):
        shutil.copy(os.path.join(fixtures, name), folder)


def items(browser):
    return browser.find_all(".results .result")


def check_the_script_runs_nothing(browser, address):
    browser.search("scriptprobe")
    result = items(browser)
    check(len(result) == 1, "scriptprobe: %d results" % len(result))
    opened = result[0].find_element(By.LINK_TEXT, "Open").get_attribute("href")
    check(opened.startswith(address + "?;"), "the Open link is %r" % opened)
    browser.follow(result[0].find_element(By.LINK_TEXT, "Open"))
    driver = browser.driver
    check(driver.current_url == opened, "Open led to %r" % driver.current_url)
    check("scriptprobe" in browser.find("body").text, "the page is not shown: %r" %
          browser.find("body").text[:200])
    # Whatever the script would have done shows here; its fetch has had time to come back.
    driver.execute_cdp_cmd("Runtime.evaluate", {"expression": "0", "awaitPromise": False})
    check(driver.title == TITLE, "the script ran: the title reads %r" % driver.title)
    check(not browser.find_all("#ran"), "the script ran: it added to the page")
    origin = driver.execute_cdp_cmd("Runtime.evaluate", {"expression": "self.origin"})
    check(origin["result"].get("value") == "null",
          "the document shares an origin: %r" % origin["result"])


def check_texts(browser, documents):
    for name, encoding, word in TEXTS:
        browser.search(word)
        result = items(browser)
        check(len(result) == 1, "%s: %d results" % (word, len(result)))
        if encoding == "utf-8":
            body = browser.download(result[0].find_element(By.LINK_TEXT, "Download"), name)
            with open(os.path.join(documents, name), "rb") as f:
                check(body == f.read(), "%s saved with other bytes" % name)
        browser.follow(result[0].find_element(By.LINK_TEXT, "Open"))
        shown = browser.find("body").text
        check(shown.startswith(RUSSIAN), "the %s text shows %r" % (encoding, shown[:60]))
        browser.driver.back()


def check_the_highlight(browser):
    browser.search("wintercoal")
    marks = browser.find_all(".results .extract font")
    check([m.text for m in marks] == ["wintercoal"], "marks %r" % [m.text for m in marks])
    colour = marks[0].value_of_css_property("color")
    check(colour == SEL_START_COLOUR, "the hit shows in %s, not the tag's %s" %
          (colour, SEL_START_COLOUR))


def result_count(browser):
    check(browser.find_all(".summary strong"), "no result page: %r" %
          browser.find("body").text[:300])
    return int(browser.find(".summary strong").text)


def check_every_link_of_a_long_query(browser):
    query = ("склад " * 460)[:2700].strip()
    check(len(query) >= 2699, "the query is %d characters" % len(query))
    browser.submit_long("#q", query)
    found = result_count(browser)
    check(found > DOCS_ON_PAGE, "the long query found %d" % found)
    links = [a.get_attribute("href") for a in
             browser.find_all(".sort a, nav.pager a, header nav a")]
    check(len(links) >= 5, "the page has the links %r" % links)
    longest = max(len(link) for link in links)
    check(longest > 8000, "the longest link has %d characters" % longest)
    for link in links:
        browser.open(link)
        check(result_count(browser) == found, "%s... counts %d, not %d" %
              (link[:80], result_count(browser), found))
        boxed = browser.find("#q").get_attribute("value")
        check(boxed == query, "%s... holds a query of %d characters" % (link[:80], len(boxed)))


def check_an_unknown_address(browser, address):
    browser.open(address + "no-such-page.htm")
    check(browser.find(".error-code").text == "Error 404",
          "no not-found page: %r" % browser.find("body").text[:200])
    browser.follow(browser.driver.find_element(By.LINK_TEXT, "Start page"))
    check("Sign in" in browser.find("#en-title").text, "the start page is not shown")


def run_test(browser, address, documents):
    browser_search.sign_in_and_pick_the_zone(browser, address)
    check_the_script_runs_nothing(browser, address)
    browser.driver.back()
    check_texts(browser, documents)
    check_the_highlight(browser)
    check_every_link_of_a_long_query(browser)
    check_an_unknown_address(browser, address)


class HighlightServer(Server):
    """The server with the administrator's highlight tag."""

    def start(self):
        hive_path = os.path.join(self.env["KESTRO_REGISTRY"], "HKEY_LOCAL_MACHINE.reg")
        with open(hive_path, encoding="cp1251", newline="") as f:
            hive = f.read()
        hive = set_string(hive, self.PROGRAM_KEY + r"\\Config\\Browser", "SelStart", SEL_START)
        with open(hive_path, "w", encoding="cp1251", newline="") as f:
            f.write(hive)
        return Server.start(self)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built program folder")
    parser.add_argument("--setup", required=True, help="the installer step KySetup")
    parser.add_argument("--fixtures", required=True, help="the test documents folder")
    args = parser.parse_args()
    chromium, driver, missing = browser_search.browser_parts()
    if missing:
        print("SKIPPED: the browser test lacks " + missing)
        return browser_search.SKIPPED
    root = tempfile.mkdtemp(prefix="kestro-documents-")
    server = browser = None
    try:
        documents = os.path.join(root, "documents")
        make_documents(documents, args.fixtures)
        server = HighlightServer(root, args.program, args.setup, documents, DOCS_ON_PAGE)
        address = server.start()
        browser = Browser(chromium, driver, root)
        run_test(browser, address, documents)
    finally:
        if browser:
            browser.close()
        status = server.stop() if server else 0
        shutil.rmtree(root, ignore_errors=True)
    check(status == 0, "Kestro4 ended with %s" % status)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
