"""Debian's prometheus on 127.0.0.1 and a free port, for one test: it scrapes the given loopback
targets every second with the given rule files loaded, and is stopped at the end.

    with PrometheusServer(folder, targets=["127.0.0.1:9420"], rules=[...]) as server:
        server.query("korvanel_link_up")
"""
import json
import os
import re
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(done, timeout, step=0.2):
    """Polls done() until it gives something true or the time is up; returns its last answer."""
    end = time.monotonic() + timeout
    while True:
        answer = done()
        if answer or time.monotonic() > end:
            return answer
        time.sleep(step)


# The first line of a sanitizer's report, as the sanitized builds print them.
SANITIZER_REPORT = re.compile(
    r"ERROR: AddressSanitizer|runtime error:|WARNING: ThreadSanitizer|LeakSanitizer")


def sanitizer_reports(paths):
    """What a sanitizer printed in these standard error files of our programs, each from its
    report's first line; read once the programs have ended."""
    reports = []
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as file:
            text = file.read()
        found = SANITIZER_REPORT.search(text)
        if found:
            reports.append(f"{os.path.basename(path)} :\n{text[found.start():]}")
    return reports


class PrometheusServer:
    def __init__(self, folder, targets=(), rules=(), job="korvanel", labels=None, config=None):
        """config: a whole configuration to run instead of one made from the other arguments."""
        self.folder = folder
        self.config = config
        self.targets = list(targets)
        self.rules = [os.path.abspath(path) for path in rules]
        self.job = job
        self.labels = labels or {}
        self.port = free_loopback_port()
        self.process = None

    @staticmethod
    def program():
        return shutil.which("prometheus")

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self, ready_timeout=60):
        config = os.path.join(self.folder, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as file:
            file.write(self.config if self.config is not None else self.generated_config())
        return self.launch(config, ready_timeout)

    def generated_config(self):
        text = "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        if self.rules:
            text += "rule_files:\n"
            for path in self.rules:
                text += f"  - {json.dumps(path)}\n"
        text += f"scrape_configs:\n  - job_name: {json.dumps(self.job)}\n"
        text += "    scrape_timeout: 1s\n    static_configs:\n"
        text += f"      - targets: {json.dumps(self.targets)}\n"
        if self.labels:
            text += f"        labels: {json.dumps(self.labels)}\n"
        return text

    def launch(self, config, ready_timeout):
        self.log = open(os.path.join(self.folder, "prometheus.log"), "wb")
        self.process = subprocess.Popen(
            [self.program(), f"--config.file={config}",
             f"--storage.tsdb.path={os.path.join(self.folder, 'data')}",
             f"--web.listen-address=127.0.0.1:{self.port}"],
            stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_until(self.ready, ready_timeout):
            self.stop()
            raise RuntimeError("prometheus ne s'est pas déclaré prêt ; voir " + self.log.name)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.log.close()
        self.process = None

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def ready(self):
        if self.process.poll() is not None:
            raise RuntimeError("prometheus s'est arrêté ; voir " + self.log.name)
        try:
            with urllib.request.urlopen(self.url("/-/ready"), timeout=2) as answer:
                return answer.status == 200
        except (urllib.error.URLError, ConnectionError, TimeoutError):
            return False

    def api(self, path, **parameters):
        query = ("?" + urllib.parse.urlencode(parameters)) if parameters else ""
        with urllib.request.urlopen(self.url("/api/v1/" + path + query), timeout=5) as answer:
            body = json.load(answer)
        if body.get("status") != "success":
            raise RuntimeError(f"{path} : {body}")
        return body["data"]

    def query(self, expression):
        """The instant vector's samples: [(labels, value)]."""
        data = self.api("query", query=expression)
        if data["resultType"] != "vector":
            raise RuntimeError(f"{expression} : résultat {data['resultType']}")
        return [(sample["metric"], float(sample["value"][1])) for sample in data["result"]]

    def rules_loaded(self):
        """Alerting rules by name, with their health and state."""
        rules = {}
        for group in self.api("rules")["groups"]:
            for rule in group["rules"]:
                rules[rule["name"]] = rule
        return rules

    def alerts(self):
        return self.api("alerts")["alerts"]
