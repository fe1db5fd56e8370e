#!/usr/bin/env python3
"""Two rooms on one machine, as the shipped files set them up: two simulated boards, two
recorders started with the template unit's ExecStart line and each room's file made from the
shipped example, one mosquitto and one Prometheus (the shipped scrape example) on loopback.

    two_rooms_test.py RECORDER SIMULATOR TEMPLATE ROOM_EXAMPLE SCRAPE_EXAMPLE RULES

Checks: Home Assistant discovery holds two devices, "Korvanel salon" and "Korvanel chambre",
with distinct identifiers; Prometheus has one target per room, labelled by its room; each
room's logs are in its own folder, written with the shipped regional formats although the
recorders run without any locale; --mqtt-oublier for one room leaves nothing of it on the
broker and the other room's messages as they were.
"""
import datetime
import glob
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prometheus_server import (PrometheusServer, free_loopback_port, sanitizer_reports,  # noqa: E402
                               wait_until)

ROOMS = {"salon": "22.5", "chambre": "19"}
# A sanitizer build's settings reach the programs; nothing else of this environment does.
SANITIZERS = {k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")}
failures = []


def check(condition, what):
    print(("ok : " if condition else "ÉCHEC : ") + what)
    if not condition:
        failures.append(what)
    return condition


def unit_lines(path, key):
    with open(path, encoding="utf-8") as file:
        return [line.split("=", 1)[1].rstrip("\n") for line in file
                if line.startswith(key + "=")]


def environment_file(path):
    """KEY=VALUE lines as systemd reads them: comments and blanks skipped, quotes taken off."""
    values = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            key, value = line.split("=", 1)
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                value = value[1:-1]
            values[key] = value
    return values


def exec_start(template, room, state, variables):
    """The template's ExecStart for the instance `room`: ${X} one word, $X split on blanks."""
    line = unit_lines(template, "ExecStart")[0].replace("%i", room).replace("%S", state)
    words = []
    for word in shlex.split(line):
        whole = re.fullmatch(r"\$\{(\w+)\}", word)
        split = re.fullmatch(r"\$(\w+)", word)
        if whole:
            words.append(variables.get(whole.group(1), ""))
        elif split:
            words.extend(variables.get(split.group(1), "").split())
        else:
            words.append(word)
    return words


def room_file(example, path, settings):
    """The shipped example with the given settings put in place of its own lines."""
    with open(example, encoding="utf-8") as file:
        text = file.read()
    for key, value in settings.items():
        text, count = re.subn(rf"(?m)^#?{key}=.*$", f"{key}={value}", text)
        if not count:
            raise RuntimeError(f"l'exemple n'a pas de ligne {key}=")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def retained(port, seconds=2):
    """Every retained message on the broker: {topic: payload}."""
    result = subprocess.run(
        ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", "#", "-v",
         "--retained-only", "-W", str(seconds)], capture_output=True, text=True)
    messages = {}
    for line in result.stdout.splitlines():
        topic, _, payload = line.partition(" ")
        messages[topic] = payload
    return messages


def start_board(folder, room, temperature):
    link = os.path.join(folder, "carte-" + room)
    board = subprocess.Popen([SIMULATOR, "--link", link, "--no-drift", "--temperature",
                              temperature], stdout=subprocess.PIPE,
                             stderr=open(os.path.join(folder, "carte-" + room + ".err"), "wb"))
    if not any(b"Linked as" in board.stdout.readline() for _ in range(5)):
        raise RuntimeError("le simulateur n'a pas démarré")
    threading.Thread(target=board.stdout.read, daemon=True).start()
    return board, link


def main():
    global SIMULATOR
    recorder_exe, SIMULATOR, template, example, scrape_example, rules = sys.argv[1:7]
    for program in ("mosquitto", "mosquitto_sub", "prometheus"):
        if not shutil.which(program) and not os.path.exists("/usr/sbin/" + program):
            print(f"{program} absent (scripts/install-deps.sh l'installe)", file=sys.stderr)
            return 1
    processes = []
    with tempfile.TemporaryDirectory() as folder:
        try:
            status = run(folder, processes, recorder_exe, template, example, scrape_example,
                         rules)
        finally:
            for process in processes:
                if process.poll() is None:
                    process.terminate()
                    try:
                        process.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        process.kill()
        # Our programs' standard errors, read once they have ended: a sanitizer's report fails.
        reports = sanitizer_reports(sorted(glob.glob(os.path.join(folder, "*.err"))))
        for report in reports:
            print("RAPPORT D'UN SANITIZER dans " + report, file=sys.stderr)
        return 1 if reports else status


def run(folder, processes, recorder_exe, template, example, scrape_example, rules):
    broker_port = free_loopback_port()
    with open(os.path.join(folder, "mosquitto.conf"), "w", encoding="utf-8") as file:
        file.write(f"listener {broker_port} 127.0.0.1\nallow_anonymous true\n")
    mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    processes.append(subprocess.Popen([mosquitto, "-c", os.path.join(folder, "mosquitto.conf")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    state = os.path.join(folder, "var-lib")
    # The unit's own defaults, then the room's file over them, as systemd does.
    defaults = {}
    for assignment in unit_lines(template, "Environment"):
        key, value = assignment.split("=", 1)
        defaults[key] = value
    recorders = {}
    metrics = {}
    for room, temperature in ROOMS.items():
        board, link = start_board(folder, room, temperature)
        processes.append(board)
        metrics[room] = free_loopback_port()
        conf = os.path.join(folder, room + ".conf")
        room_file(example, conf, {
            "KORVANEL_PORT": link, "KORVANEL_PERIODE": "1",
            "KORVANEL_OPTIONS": f'"--quotidien --metriques 127.0.0.1:{metrics[room]} '
                                f'--mqtt 127.0.0.1:{broker_port}"'})
        variables = {k: v.replace("%i", room).replace("%S", state) for k, v in defaults.items()}
        variables.update(environment_file(conf))
        command = exec_start(template, room, state, variables)
        command[0] = recorder_exe
        print(f"{room} : " + shlex.join(command))
        # systemd makes the state folder; the service gets no locale at all.
        os.makedirs(os.path.join(state, "korvanel", room))
        environment = {k: v for k, v in variables.items() if not k.startswith("KORVANEL_")}
        environment.update(SANITIZERS)
        recorders[room] = subprocess.Popen(
            command, cwd=os.path.join(state, "korvanel", room), env=environment,
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, room + ".err"), "wb"))
        processes.append(recorders[room])

    with open(scrape_example, encoding="utf-8") as file:
        config = file.read()
    config = config.replace("/usr/share/korvanel/prometheus/korvanel-alertes.yml", rules)
    config = config.replace("127.0.0.1:9860", f"127.0.0.1:{metrics['salon']}")
    config = config.replace("127.0.0.1:9861", f"127.0.0.1:{metrics['chambre']}")
    config = re.sub(r"(?m)^(\s*)scrape_interval: .*$", r"\1scrape_interval: 1s\n\1scrape_timeout: 1s",
                    config)
    config = re.sub(r"(?m)^(\s*)evaluation_interval: .*$", r"\1evaluation_interval: 1s", config)
    prometheus = PrometheusServer(folder, config=config)
    prometheus.start()
    try:
        # Discovery: two devices named by their rooms.
        devices = {}

        def discovered():
            devices.clear()
            for topic, payload in retained(broker_port).items():
                if topic.startswith("homeassistant/") and topic.endswith("/config"):
                    device = json.loads(payload)["device"]
                    devices.setdefault(device["name"], set()).update(device["identifiers"])
            return len(devices) == 2
        wait_until(discovered, 20)
        check(set(devices) == {"Korvanel salon", "Korvanel chambre"},
              f"deux appareils dans Home Assistant : {sorted(devices)}")
        identifiers = [next(iter(ids)) for ids in devices.values() if len(ids) == 1]
        check(len(identifiers) == 2 and identifiers[0] != identifiers[1],
              f"identifiants distincts : {identifiers}")

        # Prometheus: one target per room, labelled by its room.
        def targets():
            found = prometheus.query('up{job="korvanel"}')
            return found if len(found) == 2 and all(v == 1 for _, v in found) else None
        up = wait_until(targets, 30) or prometheus.query('up{job="korvanel"}')
        check(sorted(labels.get("piece") for labels, _ in up) == ["chambre", "salon"],
              f"une cible par pièce, étiquetée : {[labels for labels, _ in up]}")
        info = wait_until(lambda: prometheus.query("korvanel_build_info"), 10) or []
        check(sorted(labels.get("piece") for labels, _ in info) == ["chambre", "salon"] and
              not any("exported_piece" in labels for labels, _ in info),
              f"korvanel_build_info porte la pièce : {[labels for labels, _ in info]}")
        temperatures = wait_until(
            lambda: (lambda t: t if len(t) == 2 else None)(
                prometheus.query("korvanel_temperature_celsius > -1000")), 20) or []
        check({labels.get("piece"): value for labels, value in temperatures} ==
              {"salon": 22.5, "chambre": 19.0},
              f"chaque pièce a sa température : {temperatures}")

        # The logs: each room in its own folder, French formats without any locale.
        today = datetime.date.today()
        for room, temperature in ROOMS.items():
            log = os.path.join(state, "korvanel", room, f"{room}-{today.isoformat()}.txt")
            wait_until(lambda: os.path.exists(log) and open(log, "rb").read().count(b"\r\n") > 6,
                       15)
            data = open(log, "rb").read() if os.path.exists(log) else b""
            value = f"{float(temperature):.2f}".replace(".", ",")
            record = re.compile(rb"\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\t" + value.encode() + rb"\r\n")
            check(record.search(data) is not None and
                  today.strftime("%d/%m/%Y").encode() in data,
                  f"{room} : journal dans {os.path.dirname(log)}, lignes comme "
                  f"{today.strftime('%d/%m/%Y')} … {value}")
            check(os.listdir(os.path.join(state, "korvanel", room)) == [os.path.basename(log)],
                  f"{room} : rien d'autre dans son dossier")

        # Clearing the room given up: its recorder stopped first, then the same line and
        # --mqtt-oublier.
        recorders["salon"].send_signal(signal.SIGTERM)
        recorders["salon"].wait(timeout=10)
        before = retained(broker_port)
        salon_topics = [t for t in before if "-salon" in t]
        chambre = {t: p for t, p in before.items() if "-chambre" in t}
        check(len(salon_topics) == 9 and len(chambre) == 9,
              f"neuf messages retenus par pièce avant l'oubli : {len(salon_topics)}, "
              f"{len(chambre)}")
        variables = {k: v.replace("%i", "salon").replace("%S", state) for k, v in defaults.items()}
        variables.update(environment_file(os.path.join(folder, "salon.conf")))
        command = exec_start(template, "salon", state, variables) + ["--mqtt-oublier"]
        command[0] = recorder_exe
        forgot = subprocess.run(command, capture_output=True, text=True, env=dict(SANITIZERS),
                                timeout=30)
        print(forgot.stdout + forgot.stderr)
        with open(os.path.join(folder, "oubli.err"), "w", encoding="utf-8") as file:
            file.write(forgot.stderr)
        check(forgot.returncode == 0, f"--mqtt-oublier finit avec le code 0 ({forgot.returncode})")
        check(sorted(line.split(" : ", 1)[1] for line in forgot.stdout.splitlines()
                     if line.startswith("effacé : ")) == sorted(salon_topics),
              "--mqtt-oublier dit chaque sujet effacé")
        after = retained(broker_port)
        check(not [t for t in after if "-salon" in t],
              f"plus rien du salon sur le courtier : {[t for t in after if '-salon' in t]}")
        check({t: p for t, p in after.items() if "-chambre" in t} == chambre,
              "les messages de la chambre sont intacts")
        check(recorders["chambre"].poll() is None, "l'enregistreur de la chambre tourne encore")
    finally:
        prometheus.stop()
    for room in ROOMS:
        errors = open(os.path.join(folder, room + ".err"), encoding="utf-8").read()
        print(f"--- {room} (erreur standard) ---\n{errors}")
    if failures:
        print(f"{len(failures)} échec(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
