#!/usr/bin/env python3
"""The search server in a real browser.

Kestro4 is set up as the run command sets it up (KySetup into a private registry and XDG
tree, Admin's password from KESTRO_ADMIN_PASSWORD) over a demo zone of the given documents,
with three documents on a page, and served on a free port of 127.0.0.1. Headless chromium,
driven through selenium, signs in, picks the zone, searches an English and a Russian word,
opens page 2 and downloads a document, whose bytes must be the original's; then a word that
no document holds (a result page of 0 documents that keeps the query and says why), a query
with a syntax error (the syntax page, whose search box keeps the query and searches again)
and a query too long to search. With --pictures DIR it saves a picture of each of those
pages there.

With --screenshots DIR it keeps the shipped demo zone instead and saves pictures of the
sign-in, zone and result pages of a first search there, and of the three pages above.

Exit status 77 (the test is skipped) when chromium, its driver or selenium is missing.
"""
import argparse
import base64
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

SKIPPED = 77
PASSWORD = "browser-test-password"
ZONE = "Samples"
DOCS_ON_PAGE = 3

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None


def browser_parts():
    """The browser, its driver and selenium; a text naming what is missing, or None."""
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    missing = [name for name, found in (("chromium", chromium), ("chromium-driver", driver),
                                        ("python3-selenium", webdriver)) if not found]
    if missing:
        return None, None, ", ".join(missing) + ", which scripts/install-deps.sh test installs"
    return chromium, driver, None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def set_dword(hive, section, name, value):
    """The hive text with the value name of the section whose header matches section."""
    header = re.search(r"^\[" + section + r"\]\r?\n", hive, re.M)
    assert header, "no section " + section
    end = hive.find("\n[", header.end())
    end = len(hive) if end < 0 else end
    body, count = re.subn(r'^"%s"=dword:[0-9a-f]{8}' % name, '"%s"=dword:%08x' % (name, value),
                          hive[header.end():end], flags=re.M)
    assert count == 1, "no value %s in %s" % (name, section)
    return hive[:header.end()] + body + hive[end:]


class Server:
    """Kestro4 in a private tree of its own, set up by the installer step."""

    PROGRAM_KEY = r"HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrelux\\Intranet Kestrova\\[^\\\]]+"

    def __init__(self, root, built, setup, documents, docs_on_page):
        self.root = root
        self.program = os.path.join(root, "Intranet Kestrova")
        shutil.copytree(built, self.program, symlinks=True)
        if documents:
            samples = os.path.join(self.program, ZONE)
            shutil.rmtree(samples)
            shutil.copytree(documents, samples)
        self.env = dict(os.environ, KESTRO_ADMIN_PASSWORD=PASSWORD, HOME=root)
        for name, folder in (("KESTRO_REGISTRY", "registry"), ("XDG_CONFIG_HOME", "config"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"),
                             ("XDG_RUNTIME_DIR", "runtime")):
            self.env[name] = os.path.join(root, folder)
            os.makedirs(self.env[name], mode=0o700)
        self.env.pop("KESTRO_MOUNTS", None)
        common = os.path.join(root, "common")
        os.makedirs(os.path.join(common, "Ombrelux Shared"))
        subprocess.run([setup, self.program, common], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        self.docs_on_page = docs_on_page
        self.process = None
        self.port = None

    def start(self):
        # The port is free when probed; another program may take it before Kestro4 binds it.
        for _ in range(3):
            self.port = free_port()
            hive_path = os.path.join(self.env["KESTRO_REGISTRY"], "HKEY_LOCAL_MACHINE.reg")
            with open(hive_path, encoding="cp1251", newline="") as f:
                hive = f.read()
            hive = set_dword(hive, self.PROGRAM_KEY, "Port", self.port)
            if self.docs_on_page:
                hive = set_dword(hive, self.PROGRAM_KEY + r"\\Config\\Browser", "DocsOnPage",
                                 self.docs_on_page)
            with open(hive_path, "w", encoding="cp1251", newline="") as f:
                f.write(hive)
            self.process = subprocess.Popen([os.path.join(self.program, "Kestro4")],
                                            env=self.env, stdout=subprocess.PIPE, text=True,
                                            encoding="cp1251", errors="replace")
            for line in self.process.stdout:
                if line.startswith("Search server: http://"):
                    # Its later lines are read on, so a full pipe never holds it.
                    threading.Thread(target=self.process.stdout.read, daemon=True).start()
                    return "http://127.0.0.1:%d/" % self.port
            self.process.wait()
        raise AssertionError("Kestro4 did not start serving (exit %s)" % self.process.returncode)

    def stop(self):
        """Kestro4's exit status after SIGTERM; "hung" when it had to be killed."""
        if not self.process:
            return 0
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return "hung"
        return self.process.returncode


class Browser:
    def __init__(self, chromium, driver, root):
        self.downloads = os.path.join(root, "downloads")
        os.makedirs(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--lang=en-US", "--window-size=1000,800",
                         "--user-data-dir=" + os.path.join(root, "chromium")):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
        })
        self.driver = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        self.wait = WebDriverWait(self.driver, 30)

    def close(self):
        self.driver.quit()

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def find_all(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def open(self, address):
        self.driver.get(address)

    def submit(self, fields):
        """Types each (selector, text) and submits the form of the last, waiting for the next
        page."""
        old = self.find("html")
        for selector, text in fields:
            self.find(selector).clear()
            self.find(selector).send_keys(text)
        self.find(fields[-1][0]).submit()
        self.wait.until(lambda d: old.id != d.find_element(By.TAG_NAME, "html").id)

    def follow(self, link):
        old = self.find("html")
        link.click()
        self.wait.until(lambda d: old.id != d.find_element(By.TAG_NAME, "html").id)

    def sign_in(self):
        self.submit([("#en-user", "Admin"), ("#en-password", PASSWORD)])

    def pick_zone(self):
        self.follow(self.driver.find_element(
            By.XPATH, "//span[@class='zone-name'][.='%s']/.." % ZONE))

    def search(self, words):
        self.submit([("#q", words)])
        return self.results()

    def results(self):
        """The count of documents found and the (number, file name) of the page's items."""
        found = int(self.find(".summary strong").text)
        items = [(item.find_element(By.CSS_SELECTOR, ".number").text,
                  item.find_element(By.CSS_SELECTOR, ".path").text.split("\\")[-1])
                 for item in self.find_all(".results .result")]
        return found, items

    def notes(self):
        """The lines that say why a search found nothing or was refused."""
        return [note.text for note in self.find_all(".note")]

    def submit_long(self, selector, text):
        """Puts a text too long to type into the field and submits its form."""
        old = self.find("html")
        field = self.find(selector)
        self.driver.execute_script("arguments[0].value = arguments[1]", field, text)
        field.submit()
        self.wait.until(lambda d: old.id != d.find_element(By.TAG_NAME, "html").id)

    def marks(self):
        """The texts the page marks as hits, lower-cased."""
        return [m.text.lower() for m in self.find_all(".results .extract font, .results mark")]

    def screenshot(self, path):
        """A picture of the whole page, 1000 pixels wide and as high as its content."""
        metrics = {"width": 1000, "height": 100, "deviceScaleFactor": 1, "mobile": False}
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        metrics["height"] = self.driver.execute_script(
            "return document.documentElement.scrollHeight")
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        picture = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        with open(path, "wb") as f:
            f.write(base64.b64decode(picture["data"]))

    def download(self, link, name):
        """Follows a download link and returns the bytes of the file once it is complete."""
        link.click()
        path = os.path.join(self.downloads, name)
        self.wait.until(lambda d: os.path.exists(path) and not any(
            n.endswith(".crdownload") for n in os.listdir(self.downloads)))
        with open(path, "rb") as f:
            return f.read()


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def sign_in_and_pick_the_zone(browser, address):
    browser.open(address)
    check("Sign in" in browser.find("#en-title").text, "no sign-in form at " + address)
    browser.sign_in()
    zones = [z.text for z in browser.find_all(".zone-name")]
    check(ZONE in zones, "the zone list shows %r" % zones)
    browser.pick_zone()
    heading = browser.find("h1").text
    check(heading == "Search in " + ZONE, "no search page: " + heading)


def run_test(browser, address, documents, pictures):
    sign_in_and_pick_the_zone(browser, address)

    found, items = browser.search("hours")
    check(found >= 2 and len(items) == min(found, DOCS_ON_PAGE),
          "English search: %d found, items %r" % (found, items))
    names = [name for _, name in items]
    check("note-english.html" in names, "English search lacks note-english.html: %r" % names)
    check("hours" in browser.marks(), "English hits unmarked: %r" % browser.marks())

    _, items = browser.search("суббота")
    names = [name for _, name in items]
    check("note-russian.rtf" in names, "Russian search lacks note-russian.rtf: %r" % names)
    check(any(mark.startswith("суббот") for mark in browser.marks()),
          "Russian hits unmarked: %r" % browser.marks())

    found, first = browser.search("склад")
    check(found > DOCS_ON_PAGE and len(first) == DOCS_ON_PAGE,
          "a search of several pages: %d found, items %r" % (found, first))
    browser.follow(browser.driver.find_element(By.XPATH, "//nav[@class='pager']//a[.='2']"))
    found_again, second = browser.results()
    check(found_again == found, "page 2 counts %d, page 1 %d" % (found_again, found))
    check([number for number, _ in second] ==
          ["%d." % n for n in range(DOCS_ON_PAGE + 1, min(found, 2 * DOCS_ON_PAGE) + 1)],
          "page 2 numbers its items %r" % second)
    check(not set(second) & set(first), "page 2 repeats page 1: %r %r" % (first, second))

    item = browser.find(".results .result")
    name = second[0][1]
    body = browser.download(item.find_element(By.LINK_TEXT, "Download"), name)
    with open(os.path.join(documents, name), "rb") as f:
        original = f.read()
    check(body == original, "%s downloaded as %d bytes, not its %d" % (name, len(body),
                                                                      len(original)))

    check_pages_that_find_nothing(browser, pictures, "hours")
    check_error_pages_speak_the_pages_language(browser, address, pictures, "hours")


def check_error_pages_speak_the_pages_language(browser, address, pictures, word):
    """The syntax page asked from the English and from the Russian result page's command line
    shows that language's texts alone; a page asked from no page of a language shows both."""
    action = browser.find("input[name=FormAction]").get_attribute("value")
    zone, _, _, rest = action[1:].split("|", 3)
    session = rest.split("$")[0]
    for folder, heading, label, other in (
            ("", "The query could not be understood", "Search in " + ZONE, "Запрос не понят"),
            ("ru", "Запрос не понят", "Поиск в зоне " + ZONE, "The query could not be understood")):
        browser.open("%s?;%s|FIND|%s|%s$%s%%20AND$1|0|||" % (address, zone, folder, session, word))
        text = browser.find(".error").text
        check(heading in text and other not in text,
              "the syntax page from the page %r shows %r" % (folder, text))
        check(browser.find("label[for=q]").text == label,
              "the syntax page from the page %r labels its box %r" %
              (folder, browser.find("label[for=q]").text))
        if pictures and folder:
            browser.screenshot(os.path.join(pictures, "Server-SyntaxError-%s.png" % folder))
    browser.open(address + "nosuch.htm")
    text = browser.find(".error").text
    check("Page not found" in text and "Страница не найдена" in text,
          "an unknown address's page shows %r" % text)


def check_pages_that_find_nothing(browser, pictures, word):
    """A word no document holds, a syntax error and a query too long, from the result page of
    a search; word is one the zone holds."""
    found, items = browser.search("zzqxwv")
    check(found == 0 and not items, "zzqxwv: %d found, items %r" % (found, items))
    check(browser.find("#q").get_attribute("value") == "zzqxwv",
          "the search box lost zzqxwv: %r" % browser.find("#q").get_attribute("value"))
    check(browser.notes() == ['No document holds "zzqxwv".'], "notes %r" % browser.notes())
    if pictures:
        browser.screenshot(os.path.join(pictures, "Server-NoResults.png"))

    browser.submit([("#q", word + " AND")])
    check(browser.find(".error-code").text == "Error 5", "no syntax page: " + browser.find("h1").text)
    check(browser.notes() == ["The operator AND has no word after it."],
          "notes %r" % browser.notes())
    check(browser.find("#q").get_attribute("value") == word + " AND",
          "the syntax page's box holds %r" % browser.find("#q").get_attribute("value"))
    if pictures:
        browser.screenshot(os.path.join(pictures, "Server-SyntaxError.png"))
    # Its search box searches the same zone again, in the same session.
    found, _ = browser.search(word)
    check(found > 0, "searching again from the syntax page found %d" % found)

    browser.submit_long("#q", (word + " ") * (4200 // (len(word) + 1) + 1))
    check(browser.find(".error-code").text == "Error 5", "no page for a query too long")
    check(len(browser.notes()) == 1 and browser.notes()[0].startswith("The query is too long"),
          "notes %r" % browser.notes())
    if pictures:
        browser.screenshot(os.path.join(pictures, "Server-TooLong.png"))


def take_screenshots(browser, address, folder):
    browser.open(address)
    browser.screenshot(os.path.join(folder, "Server-SignIn.png"))
    browser.sign_in()
    browser.screenshot(os.path.join(folder, "Server-Zones.png"))
    browser.pick_zone()
    found, _ = browser.search("lighthouse")
    check(found > 0, "the demo zone has no lighthouse")
    browser.screenshot(os.path.join(folder, "Server-Results.png"))
    check_pages_that_find_nothing(browser, folder, "lighthouse")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built program folder")
    parser.add_argument("--setup", required=True, help="the installer step KySetup")
    parser.add_argument("--documents", help="the documents of the demo zone")
    parser.add_argument("--screenshots", help="a folder for the pictures of the pages")
    parser.add_argument("--pictures", help="a folder for the pictures the test takes")
    args = parser.parse_args()
    chromium, driver, missing = browser_parts()
    if missing:
        print("SKIPPED: the browser test lacks " + missing)
        return SKIPPED
    root = tempfile.mkdtemp(prefix="kestro-browser-")
    server = browser = None
    try:
        documents = None if args.screenshots else args.documents
        server = Server(root, args.program, args.setup, documents,
                        None if args.screenshots else DOCS_ON_PAGE)
        address = server.start()
        browser = Browser(chromium, driver, root)
        if args.screenshots:
            take_screenshots(browser, address, os.path.abspath(args.screenshots))
        else:
            pictures = os.path.abspath(args.pictures) if args.pictures else None
            if pictures:
                os.makedirs(pictures, exist_ok=True)
            run_test(browser, address, args.documents, pictures)
    finally:
        if browser:
            browser.close()
        status = server.stop() if server else 0
        shutil.rmtree(root, ignore_errors=True)
    check(status == 0, "Kestro4 ended with %s" % status)
    print("passed" if not args.screenshots else "pictures in " + args.screenshots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
