#!/usr/bin/python3
"""A driverless network scanner (eSCL, "AirScan") on 127.0.0.1, for tests.

It answers what the sane-airscan backend asks of a scanner, draws its pages
itself (see pagemark.py) and can be told to misbehave the ways real scanners
do. Run it by hand:

    tests/escl/escl_sim.py --port 0 --port-file /tmp/sim.port \\
        --sane-config /tmp/sim-sane --sheets 3 --page-delay 1
    SANE_CONFIG_DIR=/tmp/sim-sane scanimage -L

Options come from a JSON file (--config), then from the command line; a
running simulator takes more of them as JSON in a POST to /sim/config (a
"sheets" there loads the feeder again, numbered from 1). Every request goes
to the log (--log) as JSON lines: one when it arrives ("request") and one
when its answer starts to go out or it is dropped ("answer"), each with "t",
the seconds since the simulator started, and "wall", the seconds since 1970
(to set beside the times of files).
"""

import argparse
import io
import json
import os
import signal
import socket
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import escl_sane_config  # noqa: E402
import pagemark  # noqa: E402

PWG = "http://www.pwg.org/schemas/2010/12/sm"
SCAN = "http://schemas.hp.com/imaging/escl/2011/05/03"
BASE = "/eSCL/"

# Bed sizes by name, in millimetres.
BEDS = {"A4": (210.0, 297.0), "Letter": (215.9, 279.4), "Legal": (215.9, 355.6), "A5": (148.0, 210.0)}

DEFAULTS = {
    "make_and_model": "Brevalto eSCL Simulator",
    "bed": "A4",               # a name of BEDS or [width, height] in mm
    "adf": True,               # has a feeder at all
    "duplex": True,            # the feeder turns sheets over
    "sheets": 0,               # sheets in the feeder
    "resolutions": [75, 100, 150, 200, 300, 600],
    "formats": ["image/jpeg", "image/png", "application/pdf"],
    "page_delay": 0.0,         # seconds each page takes to arrive
    "busy_first": 0,           # the first K NextDocument requests get 503
    "drop_at_page": 0,         # page P of a job breaks off halfway through
    "never_at_page": 0,        # page P of a job never comes
    "cancel_drops_pending": True,  # a DELETE drops the page request in wait
}

OPTION_TYPES = {"make_and_model": str, "adf": bool, "duplex": bool, "sheets": int, "page_delay": float,
                "busy_first": int, "drop_at_page": int, "never_at_page": int, "cancel_drops_pending": bool}


def bed_mm(bed):
    if isinstance(bed, str):
        if bed not in BEDS:
            raise ValueError(f"unknown bed {bed!r}; one of {', '.join(BEDS)} or [width, height] in mm")
        return BEDS[bed]
    width, height = bed
    return float(width), float(height)


def mm_to_300ths(mm):
    return int(round(mm / 25.4 * 300))


class Dropped(Exception):
    """The request's connection is to be closed without an answer."""


class Job:
    def __init__(self, number, settings):
        self.number = number
        self.settings = settings
        self.pages = 0            # pages handed out (or begun) so far
        self.back_of = 0          # the sheet whose back comes next, duplex only
        self.ended = False        # no more pages: feeder empty, platen done or deleted
        self.deleted = threading.Event()


class Scanner:
    """The scanner's state; every method runs under the one lock."""

    def __init__(self, options, log_path):
        self.lock = threading.Lock()
        self.options = dict(DEFAULTS)
        self.started = time.monotonic()
        self.log_file = open(log_path, "a", buffering=1, encoding="utf-8") if log_path else None
        self.jobs = {}
        self.job_count = 0
        self.platen_pages = 0
        self.next_sheet = 1
        self.busy_left = 0
        self.request_count = 0
        self.stopping = threading.Event()
        self.configure(options)

    def configure(self, options):
        with self.lock:
            for key, value in options.items():
                if key not in DEFAULTS:
                    raise ValueError(f"unknown option {key!r}")
                if key in OPTION_TYPES:
                    value = OPTION_TYPES[key](value)
                self.options[key] = value
            bed_mm(self.options["bed"])
            if "sheets" in options:
                self.next_sheet = 1
            if "busy_first" in options:
                self.busy_left = self.options["busy_first"]

    def log(self, entry):
        if not self.log_file:
            return
        entry = {"t": round(time.monotonic() - self.started, 3), "wall": round(time.time(), 3), **entry}
        with self.lock:
            self.log_file.write(json.dumps(entry) + "\n")

    # --- what the scanner says about itself

    def capabilities(self):
        o = self.options
        width, height = (mm_to_300ths(v) for v in bed_mm(o["bed"]))
        root = ET.Element(f"{{{SCAN}}}ScannerCapabilities")
        ET.SubElement(root, f"{{{PWG}}}Version").text = "2.63"
        ET.SubElement(root, f"{{{PWG}}}MakeAndModel").text = o["make_and_model"]
        ET.SubElement(root, f"{{{PWG}}}SerialNumber").text = "SIM0001"
        ET.SubElement(root, f"{{{SCAN}}}Manufacturer").text = "Brevalto"
        ET.SubElement(root, f"{{{SCAN}}}UUID").text = "4509a320-00a0-008f-00b6-002507510eca"

        def input_caps(parent, tag):
            caps = ET.SubElement(parent, f"{{{SCAN}}}{tag}")
            for name, value in (("MinWidth", 16), ("MaxWidth", width), ("MinHeight", 16), ("MaxHeight", height),
                                ("MaxScanRegions", 1)):
                ET.SubElement(caps, f"{{{SCAN}}}{name}").text = str(value)
            profile = ET.SubElement(ET.SubElement(caps, f"{{{SCAN}}}SettingProfiles"), f"{{{SCAN}}}SettingProfile")
            modes = ET.SubElement(profile, f"{{{SCAN}}}ColorModes")
            for mode in ("Grayscale8", "RGB24"):
                ET.SubElement(modes, f"{{{SCAN}}}ColorMode").text = mode
            formats = ET.SubElement(profile, f"{{{SCAN}}}DocumentFormats")
            for mime in o["formats"]:
                ET.SubElement(formats, f"{{{PWG}}}DocumentFormat").text = mime
            for mime in o["formats"]:
                ET.SubElement(formats, f"{{{SCAN}}}DocumentFormatExt").text = mime
            discrete = ET.SubElement(ET.SubElement(profile, f"{{{SCAN}}}SupportedResolutions"),
                                     f"{{{SCAN}}}DiscreteResolutions")
            for dpi in o["resolutions"]:
                resolution = ET.SubElement(discrete, f"{{{SCAN}}}DiscreteResolution")
                ET.SubElement(resolution, f"{{{SCAN}}}XResolution").text = str(dpi)
                ET.SubElement(resolution, f"{{{SCAN}}}YResolution").text = str(dpi)

        input_caps(ET.SubElement(root, f"{{{SCAN}}}Platen"), "PlatenInputCaps")
        if o["adf"]:
            adf = ET.SubElement(root, f"{{{SCAN}}}Adf")
            input_caps(adf, "AdfSimplexInputCaps")
            if o["duplex"]:
                input_caps(adf, "AdfDuplexInputCaps")
            ET.SubElement(adf, f"{{{SCAN}}}FeederCapacity").text = "50"
        return xml_bytes(root)

    def status(self):
        with self.lock:
            busy = any(not job.ended for job in self.jobs.values())
            loaded = self.options["sheets"] > 0 or any(job.back_of for job in self.jobs.values() if not job.ended)
            adf = self.options["adf"]
        root = ET.Element(f"{{{SCAN}}}ScannerStatus")
        ET.SubElement(root, f"{{{PWG}}}Version").text = "2.63"
        ET.SubElement(root, f"{{{PWG}}}State").text = "Processing" if busy else "Idle"
        if adf:
            ET.SubElement(root, f"{{{SCAN}}}AdfState").text = "ScannerAdfLoaded" if loaded else "ScannerAdfEmpty"
        return xml_bytes(root)

    # --- jobs

    def new_job(self, body):
        """The job's number, or (status, reason) when the settings can't be scanned."""
        settings = parse_settings(body)
        o = self.options
        if settings["source"] not in ("Platen", "Feeder"):
            return 409, f"unknown input source {settings['source']!r}"
        if settings["source"] == "Feeder" and not o["adf"]:
            return 409, "no feeder"
        if settings["duplex"] and not (o["adf"] and o["duplex"]):
            return 409, "no duplex"
        if settings["color_mode"] not in ("Grayscale8", "RGB24"):
            return 409, f"colour mode {settings['color_mode']!r} not offered"
        if settings["x_resolution"] not in o["resolutions"] or settings["y_resolution"] not in o["resolutions"]:
            return 409, "resolution not offered"
        if settings["format"] not in o["formats"]:
            return 409, f"format {settings['format']!r} not offered"
        with self.lock:
            self.job_count += 1
            job = Job(self.job_count, settings)
            self.jobs[job.number] = job
        return job.number

    def next_page(self, number):
        """What the next NextDocument of job `number` gets: ("page", sheet, back, index), ("busy",)
        or ("none", why)."""
        with self.lock:
            job = self.jobs.get(number)
            if job is None:
                return ("none", "no such job")
            if self.busy_left > 0:
                self.busy_left -= 1
                return ("busy",)
            if job.ended:
                return ("none", "job ended")
            if job.settings["source"] == "Platen":
                if job.pages:
                    job.ended = True
                    return ("none", "platen page given")
                self.platen_pages += 1
                sheet, back = self.platen_pages, False
            elif job.back_of:
                sheet, back = job.back_of, True
                job.back_of = 0
            elif self.options["sheets"] > 0:
                self.options["sheets"] -= 1
                sheet, back = self.next_sheet, False
                self.next_sheet += 1
                if job.settings["duplex"]:
                    job.back_of = sheet
            else:
                job.ended = True
                return ("none", "feeder empty")
            job.pages += 1
            return ("page", sheet, back, job.pages)

    def delete(self, number):
        with self.lock:
            job = self.jobs.get(number)
            if job is None:
                return False
            job.ended = True
            job.deleted.set()
            return True


def local(tag):
    return tag.rsplit("}", 1)[-1]


def parse_settings(body):
    root = ET.fromstring(body)
    values = {local(e.tag): (e.text or "").strip() for e in root.iter()}

    def number(name, default=0):
        try:
            return int(values.get(name, default))
        except ValueError:
            return default

    return {
        "source": values.get("InputSource", "Platen"),
        "color_mode": values.get("ColorMode", "RGB24"),
        "format": values.get("DocumentFormatExt") or values.get("DocumentFormat", "image/jpeg"),
        "x_resolution": number("XResolution", 300),
        "y_resolution": number("YResolution", 300),
        "x_offset": number("XOffset"),
        "y_offset": number("YOffset"),
        "width": number("Width", 2550),
        "height": number("Height", 3300),
        "duplex": values.get("Duplex", "false").lower() == "true",
    }


def xml_bytes(root):
    ET.register_namespace("pwg", PWG)
    ET.register_namespace("scan", SCAN)
    return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root)


def encode_page(settings, sheet, back):
    width = settings["width"] * settings["x_resolution"] // 300
    height = settings["height"] * settings["y_resolution"] // 300
    page = pagemark.draw_page(width, height, sheet, back, settings["color_mode"] == "RGB24")
    out = io.BytesIO()
    dpi = (settings["x_resolution"], settings["y_resolution"])
    if settings["format"] == "image/png":
        page.save(out, "PNG", compress_level=1, dpi=dpi)
    elif settings["format"] == "application/pdf":
        page.save(out, "PDF", resolution=float(settings["x_resolution"]))
    else:
        page.save(out, "JPEG", quality=90, dpi=dpi)
    return out.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrevaltoEsclSim/1.0"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    @property
    def scanner(self):
        return self.server.scanner

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except Dropped:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _begin(self):
        with self.scanner.lock:
            self.scanner.request_count += 1
            self.request_id = self.scanner.request_count
        length = int(self.headers.get("Content-Length") or 0)
        self.body = self.rfile.read(length) if length else b""
        self.path_only = urlsplit(self.path).path
        entry = {"event": "request", "id": self.request_id, "method": self.command, "path": self.path_only}
        if self.body and self.path_only != "/sim/config":
            entry["body"] = self.body.decode("utf-8", "replace")
        self.scanner.log(entry)

    def _answer(self, status, body=b"", content_type="text/xml", headers=(), **extra):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        # Logged before the body goes out: the client can't send its next
        # request before it has the whole body, so the log keeps their order.
        self.scanner.log({"event": "answer", "id": self.request_id, "method": self.command,
                          "path": self.path_only, "status": status, "bytes": len(body), **extra})
        try:
            self.wfile.write(body)
        except OSError as error:
            self.scanner.log({"event": "lost", "id": self.request_id, "why": str(error)})
            self.close_connection = True

    def _drop(self, why, **extra):
        self.scanner.log({"event": "answer", "id": self.request_id, "method": self.command,
                          "path": self.path_only, "status": None, "dropped": why, **extra})
        raise Dropped()

    def _job_number(self, path, suffix=""):
        prefix = BASE + "ScanJobs/"
        if not path.startswith(prefix) or not path.endswith(suffix):
            return None
        rest = path[len(prefix):len(path) - len(suffix)].strip("/")
        return int(rest) if rest.isdigit() else None

    def do_GET(self):
        self._begin()
        path = self.path_only
        if path == BASE + "ScannerCapabilities":
            self._answer(200, self.scanner.capabilities())
        elif path == BASE + "ScannerStatus":
            self._answer(200, self.scanner.status())
        elif path.endswith("/NextDocument") and self._job_number(path, "/NextDocument") is not None:
            self._next_document(self._job_number(path, "/NextDocument"))
        else:
            self._answer(404, b"", "text/plain")

    def do_POST(self):
        self._begin()
        if self.path_only == BASE + "ScanJobs":
            try:
                result = self.scanner.new_job(self.body)
            except ET.ParseError as error:
                self._answer(400, str(error).encode(), "text/plain")
                return
            if isinstance(result, tuple):
                self._answer(result[0], result[1].encode(), "text/plain", reason=result[1])
                return
            host, port = self.server.server_address[:2]
            location = f"http://{host}:{port}{BASE}ScanJobs/{result}"
            self._answer(201, b"", "text/plain", headers=[("Location", location)], job=result)
        elif self.path_only == "/sim/config":
            try:
                self.scanner.configure(json.loads(self.body or b"{}"))
            except (ValueError, TypeError) as error:
                self._answer(400, str(error).encode(), "text/plain")
                return
            self._answer(200, json.dumps(self.scanner.options).encode(), "application/json")
        else:
            self._answer(404, b"", "text/plain")

    def do_DELETE(self):
        self._begin()
        number = self._job_number(self.path_only)
        if number is not None and self.scanner.delete(number):
            self._answer(200, b"", "text/plain", job=number)
        else:
            self._answer(404, b"", "text/plain")

    def _wait_page(self, job, seconds):
        """Waits for the page to come out; False when the job was deleted meanwhile and its
        pending request is to be dropped."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return True
            if job.deleted.wait(min(left, 0.05)) and self.scanner.options["cancel_drops_pending"]:
                return False
            if self.scanner.stopping.is_set():
                return False

    def _next_document(self, number):
        scanner = self.scanner
        outcome = scanner.next_page(number)
        if outcome[0] == "busy":
            self._answer(503, b"", "text/plain", job=number)
            return
        if outcome[0] == "none":
            self._answer(404, b"", "text/plain", job=number, reason=outcome[1])
            return
        _, sheet, back, index = outcome
        job = scanner.jobs[number]
        page = {"job": number, "sheet": sheet, "back": back, "page": index}
        o = scanner.options
        if o["never_at_page"] == index:
            # Stuck for good: only a cancel or the simulator's end lets go.
            scanner.log({"event": "stuck", "id": self.request_id, **page})
            while not job.deleted.wait(0.05) and not scanner.stopping.is_set():
                pass
            self._drop("page never came", **page)
        if not self._wait_page(job, o["page_delay"]):
            self._drop("job deleted", **page)
        body = encode_page(job.settings, sheet, back)
        if o["drop_at_page"] == index:
            self.send_response(200)
            self.send_header("Content-Type", job.settings["format"])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self._drop("connection broken off", **page)
        self._answer(200, body, job.settings["format"], **page)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, scanner):
        self.scanner = scanner
        super().__init__(("127.0.0.1", port), Handler)


def write_atomically(path, text):
    temporary = f"{path}.{os.getpid()}.tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="An eSCL (AirScan) scanner simulator on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    parser.add_argument("--port-file", help="file the port is written to once the simulator listens")
    parser.add_argument("--log", help="file every request is logged to, as JSON lines")
    parser.add_argument("--config", help="JSON file of options")
    parser.add_argument("--sane-config", metavar="DIR",
                        help="write a SANE configuration naming only this scanner to DIR")
    parser.add_argument("--max-lifetime", type=float, default=0,
                        help="end after this many seconds (a guard against a forgotten simulator)")
    parser.add_argument("--bed", help="A4, Letter, Legal, A5 or WIDTHxHEIGHT in mm")
    parser.add_argument("--sheets", type=int, help="sheets in the feeder")
    parser.add_argument("--no-adf", action="store_true", help="a flatbed-only scanner")
    parser.add_argument("--no-duplex", action="store_true", help="a feeder that does not turn sheets")
    parser.add_argument("--page-delay", type=float, help="seconds each page takes")
    parser.add_argument("--busy-first", type=int, help="answer the first K page requests with 503")
    parser.add_argument("--drop-at-page", type=int, help="break off page P of a job halfway")
    parser.add_argument("--never-at-page", type=int, help="page P of a job never comes")
    parser.add_argument("--cancel-keeps-pending", action="store_true",
                        help="a cancel lets the page in wait still come")
    parser.add_argument("--formats", help="document formats offered, comma-separated MIME types")
    args = parser.parse_args(argv)

    options = {}
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            options.update(json.load(f))
    if args.bed:
        if "x" in args.bed:
            width, height = args.bed.split("x", 1)
            options["bed"] = [float(width), float(height)]
        else:
            options["bed"] = args.bed
    for name in ("sheets", "page_delay", "busy_first", "drop_at_page", "never_at_page"):
        if getattr(args, name) is not None:
            options[name] = getattr(args, name)
    if args.no_adf:
        options["adf"] = False
    if args.no_duplex:
        options["duplex"] = False
    if args.cancel_keeps_pending:
        options["cancel_drops_pending"] = False
    if args.formats:
        options["formats"] = [f.strip() for f in args.formats.split(",") if f.strip()]
    return args, options


def main(argv=None):
    args, options = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        scanner = Scanner(options, args.log)
    except (ValueError, TypeError) as error:
        print(f"escl_sim: {error}", file=sys.stderr)
        return 2
    server = Server(args.port, scanner)
    port = server.server_address[1]
    if args.sane_config:
        escl_sane_config.write(args.sane_config, port)
    if args.port_file:
        write_atomically(args.port_file, f"{port}\n")
    print(f"escl_sim listening on http://127.0.0.1:{port}{BASE}", flush=True)

    def stop(*_):
        scanner.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.max_lifetime > 0:
        timer = threading.Timer(args.max_lifetime, stop)
        timer.daemon = True
        timer.start()
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
