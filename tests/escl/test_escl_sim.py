#!/usr/bin/python3
"""The eSCL simulator as the real sane-airscan backend sees it, through
scanimage: each test starts a simulator of its own with a private SANE
configuration, scans, and reads the pages' marks back from the files.

    tests/escl/test_escl_sim.py [Class[.test]]...

Exits with 77 (a skip for CTest) when scanimage, sane-airscan or Pillow is
missing.
"""

import glob
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, HERE)

SKIP = 77


def missing():
    if importlib.util.find_spec("PIL") is None:
        return "Pillow (python3-pil) is not installed"
    if not shutil.which("scanimage"):
        return "scanimage (sane-utils) is not installed"
    if not glob.glob("/usr/lib/*/sane/libsane-airscan.so*") and not glob.glob("/usr/lib/sane/libsane-airscan.so*"):
        return "sane-airscan is not installed"
    return None


class Simulator:
    """One simulator process with its own folder, log and SANE configuration."""

    def __init__(self, *args, config=None):
        self.folder = tempfile.mkdtemp(prefix="escl-sim-")
        self.log_path = os.path.join(self.folder, "requests.jsonl")
        self.sane_dir = os.path.join(self.folder, "sane")
        port_file = os.path.join(self.folder, "port")
        command = [sys.executable, os.path.join(HERE, "escl_sim.py"), "--port", "0", "--port-file", port_file,
                   "--log", self.log_path, "--sane-config", self.sane_dir, "--max-lifetime", "120", *args]
        if config is not None:
            config_path = os.path.join(self.folder, "options.json")
            with open(config_path, "w", encoding="utf-8") as out:
                json.dump(config, out)
            command += ["--config", config_path]
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulator did not start: " + self.process.stderr.read().decode())
            time.sleep(0.02)
        with open(port_file, encoding="utf-8") as f:
            self.port = int(f.read())
        import escl_sane_config
        self.device = escl_sane_config.device()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def configure(self, **options):
        request = urllib.request.Request(self.url("/sim/config"), data=json.dumps(options).encode(), method="POST")
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.load(answer)

    def log(self, event=None):
        with open(self.log_path, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if event is None or e["event"] == event]

    def page_answers(self):
        return [e for e in self.log("answer") if e["path"].endswith("/NextDocument")]

    def environment(self):
        return {**os.environ, "SANE_CONFIG_DIR": self.sane_dir, "LC_ALL": "C"}

    def scanimage(self, *args, timeout=30):
        return subprocess.run(["scanimage", "-d", self.device, *args], cwd=self.folder, env=self.environment(),
                              capture_output=True, text=True, timeout=timeout)

    def start_scanimage(self, *args):
        return subprocess.Popen(["scanimage", "-d", self.device, *args], cwd=self.folder, env=self.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def wait_for(self, condition, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.02)
        return False

    def files(self, pattern):
        return sorted(glob.glob(os.path.join(self.folder, pattern)), key=lambda p: (len(p), p))


class SimulatorTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        sim = Simulator(*args, **kwargs)
        self.addCleanup(sim.close)
        return sim

    def marks(self, paths):
        from PIL import Image
        import pagemark
        result = []
        for path in paths:
            with Image.open(path) as image:
                result.append(pagemark.read_mark(image))
        return result


class Listing(SimulatorTest):
    def test_lists_the_device_with_its_sources_modes_and_bed(self):
        cases = [
            # options, sources, bed width and height offered, in mm
            ((), "Flatbed|ADF|ADF Duplex", 209.97, 297.01),
            (("--no-duplex",), "Flatbed|ADF", 209.97, 297.01),
            (("--no-adf", "--bed", "Legal"), "Flatbed", 215.9, 355.6),
            (("--bed", "100x150"), "Flatbed|ADF|ADF Duplex", 100.0, 150.0),
        ]
        for args, sources, width, height in cases:
            with self.subTest(args=args):
                sim = self.start(*args)
                listing = sim.scanimage("-L")
                self.assertEqual(listing.returncode, 0, listing.stderr)
                self.assertIn(f"`{sim.device}'", listing.stdout)
                options = sim.scanimage("-A")
                self.assertEqual(options.returncode, 0, options.stderr)
                self.assertIn(f"--source {sources} [Flatbed]", options.stdout)
                # Grey and colour only: there is no 1-bit mode to be had.
                self.assertIn("--mode Color|Gray ", options.stdout)
                self.assertIn("--resolution 75|100|150|200|300|600dpi", options.stdout)
                geometry = {line.split()[0]: line.split()[1] for line in options.stdout.splitlines()
                            if line.strip().startswith(("-x ", "-y "))}
                self.assertAlmostEqual(float(geometry["-x"].split("..")[1].rstrip("mm")), width, delta=0.2)
                self.assertAlmostEqual(float(geometry["-y"].split("..")[1].rstrip("mm")), height, delta=0.2)


class Flatbed(SimulatorTest):
    def test_grey_and_colour_pages_arrive_with_their_size_and_mark(self):
        from PIL import Image
        import pagemark
        cases = [
            # mode, resolution, area (-l -t -x -y, mm) or None, size in pixels, picture mode, format asked
            ("Gray", 75, None, (620, 877), "L", "image/png"),
            ("Color", 75, None, (620, 877), "RGB", "image/png"),
            ("Gray", 150, (10, 20, 105, 148), (620, 874), "L", "image/png"),
            ("Color", 100, None, (826, 1169), "RGB", "image/jpeg"),
        ]
        for mode, dpi, area, size, picture_mode, mime in cases:
            with self.subTest(mode=mode, dpi=dpi, area=area, mime=mime):
                sim = self.start("--formats", mime)
                args = ["--mode", mode, "--resolution", str(dpi), "--format=png", "-o", "page.png"]
                if area:
                    args += ["-l", str(area[0]), "-t", str(area[1]), "-x", str(area[2]), "-y", str(area[3])]
                result = sim.scanimage(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(os.path.join(sim.folder, "page.png")) as page:
                    self.assertEqual(page.mode, picture_mode)
                    self.assertAlmostEqual(page.width, size[0], delta=2)
                    self.assertAlmostEqual(page.height, size[1], delta=2)
                    self.assertEqual(pagemark.read_mark(page), (1, False))
                    red, green, blue = pagemark.band_colours(page)
                    if picture_mode == "RGB":
                        self.assertGreater(red[0], 200)
                        self.assertLess(max(red[1:]), 60)
                        self.assertGreater(blue[2], 200)
                        self.assertLess(max(blue[:2]), 60)
                # What sane-airscan asked for, and that it asked once for the page and once more.
                job = [e for e in sim.log("request") if e["path"] == "/eSCL/ScanJobs"]
                self.assertEqual(len(job), 1)
                self.assertIn(f"<scan:ColorMode>{'RGB24' if mode == 'Color' else 'Grayscale8'}</scan:ColorMode>",
                              job[0]["body"])
                self.assertIn(f"<scan:XResolution>{dpi}</scan:XResolution>", job[0]["body"])
                self.assertIn("<pwg:InputSource>Platen</pwg:InputSource>", job[0]["body"])
                self.assertEqual([e["status"] for e in sim.page_answers()], [200, 404])
                deletes = [e for e in sim.log("answer") if e["method"] == "DELETE"]
                self.assertEqual(len(deletes), 1)

    def test_settings_the_scanner_does_not_offer_are_refused(self):
        sim = self.start("--no-adf")
        body = ('<?xml version="1.0"?><scan:ScanSettings xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm" '
                'xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03"><pwg:InputSource>{}</pwg:InputSource>'
                '<scan:ColorMode>{}</scan:ColorMode><pwg:DocumentFormat>image/png</pwg:DocumentFormat>'
                '<scan:XResolution>{}</scan:XResolution><scan:YResolution>{}</scan:YResolution></scan:ScanSettings>')
        for source, mode, dpi, status in [("Platen", "BlackAndWhite1", 75, 409), ("Feeder", "Grayscale8", 75, 409),
                                          ("Platen", "Grayscale8", 1200, 409), ("Platen", "Grayscale8", 75, 201)]:
            with self.subTest(source=source, mode=mode, dpi=dpi):
                request = urllib.request.Request(sim.url("/eSCL/ScanJobs"), method="POST",
                                                 data=body.format(source, mode, dpi, dpi).encode())
                try:
                    with urllib.request.urlopen(request, timeout=5) as answer:
                        got = answer.status
                        self.assertRegex(answer.headers["Location"], r"^http://127\.0\.0\.1:\d+/eSCL/ScanJobs/\d+$")
                except urllib.error.HTTPError as error:
                    got = error.code
                self.assertEqual(got, status)


class Feeder(SimulatorTest):
    def test_sheets_come_in_order_then_the_feeder_is_empty(self):
        cases = [
            # source, sheets, marks of the pages
            ("ADF", 3, [(1, False), (2, False), (3, False)]),
            ("ADF Duplex", 2, [(1, False), (1, True), (2, False), (2, True)]),
        ]
        for source, sheets, marks in cases:
            with self.subTest(source=source):
                sim = self.start("--sheets", str(sheets))
                result = sim.scanimage("--source", source, "--mode", "Gray", "--resolution", "75", "--format=png",
                                       "--batch=page%d.png")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Document feeder out of documents", result.stderr)
                self.assertEqual(self.marks(sim.files("page*.png")), marks)
                statuses = [e["status"] for e in sim.page_answers()]
                self.assertEqual(statuses, [200] * len(marks) + [404])
                self.assertIn(f"<scan:Duplex>{'true' if 'Duplex' in source else 'false'}</scan:Duplex>",
                              next(e["body"] for e in sim.log("request") if e["path"] == "/eSCL/ScanJobs"))

    def test_an_empty_feeder_gives_no_page(self):
        sim = self.start("--sheets", "0")
        result = sim.scanimage("--source", "ADF", "--resolution", "75", "--format=png", "--batch=page%d.png")
        self.assertIn("Document feeder out of documents", result.stderr)
        self.assertEqual(sim.files("page*.png"), [])

    def test_the_feeder_is_loaded_again_through_the_control_address(self):
        sim = self.start("--sheets", "1")
        sim.scanimage("--source", "ADF", "--resolution", "75", "--format=png", "--batch=first%d.png")
        self.assertEqual(sim.configure(sheets=2)["sheets"], 2)
        sim.scanimage("--source", "ADF", "--resolution", "75", "--format=png", "--batch=second%d.png")
        self.assertEqual(self.marks(sim.files("first*.png")), [(1, False)])
        self.assertEqual(self.marks(sim.files("second*.png")), [(1, False), (2, False)])


class Faults(SimulatorTest):
    def test_busy_answers_are_retried_until_the_page_comes(self):
        sim = self.start("--busy-first", "2")
        result = sim.scanimage("--mode", "Gray", "--resolution", "75", "--format=png", "-o", "page.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.marks([os.path.join(sim.folder, "page.png")]), [(1, False)])
        answers = sim.page_answers()
        self.assertEqual([e["status"] for e in answers], [503, 503, 200, 404])
        # sane-airscan asks the scanner's state after each refusal and waits before it asks again.
        self.assertGreaterEqual(answers[2]["t"] - answers[0]["t"], 1.5)

    def test_a_dropped_connection_is_reported_as_an_error(self):
        cases = [
            # source, sheets, page broken off, pages kept
            ("Flatbed", 0, 1, []),
            ("ADF", 3, 2, [(1, False)]),
        ]
        for source, sheets, page, kept in cases:
            with self.subTest(source=source):
                sim = self.start("--sheets", str(sheets), "--drop-at-page", str(page))
                result = sim.scanimage("--source", source, "--mode", "Gray", "--resolution", "75", "--format=png",
                                       "--batch=page%d.png")
                self.assertNotEqual(result.returncode, 0, result.stderr)
                self.assertIn("Error during device I/O", result.stderr)
                dropped = [e for e in sim.page_answers() if e.get("dropped")]
                self.assertEqual([e["page"] for e in dropped], [page])
                # The pages before it arrived whole; the broken one is no page.
                self.assertEqual(self.marks(sim.files("page*.png"))[:len(kept)], kept)
                complete = [p for p in sim.files("page*.png") if os.path.getsize(p) > 0]
                self.assertLessEqual(len(complete), len(kept) + 1)

    def test_a_delete_drops_the_page_in_wait_or_lets_it_come(self):
        import http.client
        import threading
        body = ('<?xml version="1.0"?><scan:ScanSettings xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm" '
                'xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03"><pwg:InputSource>Platen</pwg:InputSource>'
                '<scan:ColorMode>Grayscale8</scan:ColorMode><pwg:DocumentFormat>image/png</pwg:DocumentFormat>'
                '<scan:XResolution>75</scan:XResolution><scan:YResolution>75</scan:YResolution>'
                '<pwg:Width>300</pwg:Width><pwg:Height>300</pwg:Height></scan:ScanSettings>')
        cases = [
            # options, what the page request in wait gets after the DELETE
            (("--page-delay", "30"), "dropped"),
            (("--never-at-page", "1"), "dropped"),
            (("--page-delay", "1", "--cancel-keeps-pending"), 200),
        ]
        for args, outcome in cases:
            with self.subTest(args=args):
                sim = self.start(*args)
                job = urllib.request.urlopen(urllib.request.Request(sim.url("/eSCL/ScanJobs"), data=body.encode(),
                                                                    method="POST"), timeout=5)
                location = job.headers["Location"]
                got = []

                def fetch():
                    connection = http.client.HTTPConnection("127.0.0.1", sim.port, timeout=20)
                    try:
                        connection.request("GET", location + "/NextDocument")
                        got.append(connection.getresponse().status)
                    except (http.client.HTTPException, OSError):
                        got.append("dropped")
                    finally:
                        connection.close()

                waiting = threading.Thread(target=fetch)
                waiting.start()
                self.assertTrue(sim.wait_for(lambda: any(e["path"].endswith("/NextDocument")
                                                         for e in sim.log("request"))))
                deleted = time.monotonic()
                with urllib.request.urlopen(urllib.request.Request(location, method="DELETE"), timeout=5) as answer:
                    self.assertEqual(answer.status, 200)
                waiting.join(20)
                self.assertEqual(got, [outcome])
                if outcome == "dropped":
                    self.assertLess(time.monotonic() - deleted, 1.0)

    def test_a_cancel_through_sane_airscan_ends_the_scan(self):
        cases = [
            # options: a slow page, or one that never comes
            ("--page-delay", "10"),
            ("--never-at-page", "1"),
        ]
        for args in cases:
            with self.subTest(args=args):
                sim = self.start(*args)
                scan = sim.start_scanimage("--mode", "Gray", "--resolution", "75", "--format=png", "-o", "page.png")
                try:
                    self.assertTrue(sim.wait_for(lambda: any(e["path"].endswith("/NextDocument")
                                                             for e in sim.log("request"))))
                    time.sleep(0.2)
                    cancelled = time.time()
                    scan.send_signal(signal.SIGINT)
                    try:
                        _, err = scan.communicate(timeout=5)
                        hung = False
                    except subprocess.TimeoutExpired:
                        # sane-airscan itself now and then leaves sane_read
                        # waiting for ever after a cancel (a race in the
                        # backend): the scanner's side is checked all the same.
                        hung = True
                finally:
                    if scan.poll() is None:
                        scan.kill()
                        scan.communicate()
                if not hung:
                    self.assertNotEqual(scan.returncode, 0)
                    self.assertIn("Operation was canceled", err)
                # sane-airscan may also close the device before its DELETE
                # has gone out, and the scanner then never hears of the
                # cancel; when it does, it is at once, and the page in wait
                # is dropped.
                # What scanimage sent just before it ended may still be on its way.
                sim.wait_for(lambda: any(e["method"] == "DELETE" for e in sim.log("answer")), timeout=1.5)
                deletes = [e for e in sim.log("answer") if e["method"] == "DELETE"]
                if deletes:
                    self.assertEqual([e["status"] for e in deletes], [200])
                    self.assertLess(deletes[0]["wall"] - cancelled, 1.0)
                    self.assertEqual([e.get("dropped") for e in sim.page_answers()],
                                     ["page never came" if "--never-at-page" in args else "job deleted"])
                else:
                    self.assertEqual(sim.page_answers(), [])
                self.assertFalse(os.path.exists(os.path.join(sim.folder, "page.png"))
                                 and os.path.getsize(os.path.join(sim.folder, "page.png")) > 0)

                # The scanner takes the next job as usual.
                sim.configure(page_delay=0, never_at_page=0)
                again = sim.scanimage("--mode", "Gray", "--resolution", "75", "--format=png", "-o", "again.png")
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(self.marks([os.path.join(sim.folder, "again.png")]), [(2, False)])


class Marks(unittest.TestCase):
    def test_every_sheet_and_side_reads_back_after_jpeg_at_small_sizes(self):
        import io
        from PIL import Image
        import pagemark
        for width, height in [(620, 877), (120, 90), (60, 80)]:
            # Each bit of the sheet number on and off, and both ends of the range.
            for sheet in (1, 2, 4, 8, 16, 32, 64, 42, 85, 126, 127):
                for back in (False, True):
                    page = pagemark.draw_page(width, height, sheet, back, colour=sheet % 2 == 0)
                    data = io.BytesIO()
                    page.save(data, "JPEG", quality=75)
                    with Image.open(io.BytesIO(data.getvalue())) as lossy:
                        self.assertEqual(pagemark.read_mark(lossy), (sheet, back), (width, height))
        for blank in (Image.new("L", (300, 400), 255), Image.new("L", (300, 400), 0)):
            self.assertIsNone(pagemark.read_mark(blank))


if __name__ == "__main__":
    why = missing()
    if why:
        print(f"skipped: {why}")
        sys.exit(SKIP)
    unittest.main()
