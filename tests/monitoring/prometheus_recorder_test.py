#!/usr/bin/env python3
"""A real Prometheus scrapes korvanel-enregistreur, with the simulated board behind it and the
shipped alert rules loaded.

    prometheus_recorder_test.py RECORDER SIMULATOR RULES DASHBOARD [--carte-muette]

Without option: the rules load, and every dashboard expression returns data from the
recorder. With --carte-muette (over a minute): the board stops answering and
KorvanelCarteMuette becomes pending. Fails when the recorder does not serve what a
check needs.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dashboard_expressions import expressions  # noqa: E402
from prometheus_server import (PrometheusServer, free_loopback_port, sanitizer_reports,  # noqa: E402
                               wait_until)

RULES = ["KorvanelTemperatureHorsSeuils", "KorvanelCarteMuette", "KorvanelEnregistreurAbsent"]


def metrics_page(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2) as answer:
            return answer.read().decode()
    except OSError:
        return ""


def served_names(page):
    return {line.split("{")[0].split(" ")[0] for line in page.splitlines()
            if line and not line.startswith("#")}


def main():
    recorder_exe, simulator_exe, rules, dashboard = sys.argv[1:5]
    silent_board = "--carte-muette" in sys.argv[5:]
    if not PrometheusServer.program():
        print("prometheus absent (scripts/install-deps.sh l'installe)", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        link = os.path.join(folder, "carte")
        board = subprocess.Popen([simulator_exe, "--link", link, "--no-drift",
                                  "--temperature", "22.5"], stdout=subprocess.PIPE,
                                 stderr=open(os.path.join(folder, "carte.log"), "wb"))
        processes = [board]
        try:
            if not any(b"Linked as" in board.stdout.readline() for _ in range(5)):
                print("le simulateur n'a pas démarré", file=sys.stderr)
                return 1
            # Whatever it prints later must not fill the pipe and stop it.
            threading.Thread(target=board.stdout.read, daemon=True).start()
            metrics_port = free_loopback_port()
            recorder = subprocess.Popen(
                [recorder_exe, "--port", link, "--sortie", os.path.join(folder, "cave.txt"),
                 "--periode", "1", "--metriques", f"127.0.0.1:{metrics_port}",
                 # Bounds the room never crosses: served for the dashboard, no alert.
                 "--alerte-basse", "-20", "--alerte-haute", "60"],
                env=dict(os.environ, LANG="fr_FR.UTF-8"),
                stderr=open(os.path.join(folder, "enregistreur.log"), "wb"))
            processes.append(recorder)
            # Up, with a first reading and the thresholds read.
            if not wait_until(lambda: 'korvanel_link_up{port="' + link + '"} 1' in
                              metrics_page(metrics_port)
                              and "korvanel_last_reading_timestamp_seconds{" in
                              metrics_page(metrics_port)
                              and "korvanel_thermostat_low_celsius{" in
                              metrics_page(metrics_port), 15):
                print("l'enregistreur ne sert pas la liaison, la lecture et les seuils",
                      file=sys.stderr)
                return 1
            served = served_names(metrics_page(metrics_port))

            with PrometheusServer(folder, [f"127.0.0.1:{metrics_port}"], rules=[rules],
                                  job="maison", labels={"piece": "cave"}) as server:
                # Loaded, then evaluated once without error.
                def healthy():
                    loaded = server.rules_loaded()
                    return all(loaded.get(name, {}).get("health") == "ok" for name in RULES)
                if not wait_until(healthy, 10):
                    print(f"règles non chargées : {server.rules_loaded()}", file=sys.stderr)
                    return 1
                up = wait_until(lambda: server.query('korvanel_link_up{piece="cave"} == 1'), 20)
                if not up:
                    print("Prometheus ne voit pas la liaison établie", file=sys.stderr)
                    return 1
                print(f"collecte par Prometheus : {up[0][0]}")
                status = (carte_muette(server, board, served) if silent_board
                          else dashboard_data(server, dashboard, served))
        finally:
            for process in reversed(processes):
                if process.poll() is None:
                    process.send_signal(signal.SIGCONT)
                    process.terminate()
                    process.wait(timeout=10)
            # Shown whatever the outcome, as it would be on the terminal.
            recorder_log = os.path.join(folder, "enregistreur.log")
            if os.path.exists(recorder_log):
                with open(recorder_log, encoding="utf-8", errors="replace") as file:
                    print("--- enregistreur (erreur standard) ---\n" + file.read())
        # Our programs' standard errors, read once they have ended: a sanitizer's report fails.
        reports = sanitizer_reports(
            [os.path.join(folder, name) for name in ("enregistreur.log", "carte.log")])
        for report in reports:
            print("RAPPORT D'UN SANITIZER dans " + report, file=sys.stderr)
        return 1 if reports else status


def dashboard_data(server, dashboard, served):
    failed = 0
    # The increases need two samples in their minute: wait for them rather than for a time.
    if not wait_until(lambda: server.query('count_over_time(korvanel_build_info[1m]) >= 2'), 10):
        print("MOINS DE DEUX ÉCHANTILLONS en 10 s", file=sys.stderr)
        return 1
    for title, expr in expressions(dashboard):
        needed = [name for name in [word for word in
                                    expr.replace("(", " ").replace("{", " ").split()]
                  if name.startswith("korvanel_")]
        missing = [name for name in needed if name not in served]
        if missing:
            print(f"PAS SERVI : {title} : {expr} ({', '.join(missing)})", file=sys.stderr)
            failed += 1
            continue
        result = wait_until(lambda: server.query(expr), 10)
        if result:
            print(f"données : {title} : {expr} = {result[0][1]}")
        else:
            print(f"AUCUNE DONNÉE : {title} : {expr}", file=sys.stderr)
            failed += 1
    return 1 if failed else 0


def carte_muette(server, board, served):
    if "korvanel_last_reading_timestamp_seconds" not in served:
        print("l'enregistreur ne sert pas korvanel_last_reading_timestamp_seconds",
              file=sys.stderr)
        return 1
    board.send_signal(signal.SIGSTOP)
    started = time.monotonic()

    def pending():
        return [alert for alert in server.alerts()
                if alert["labels"].get("alertname") == "KorvanelCarteMuette"
                and alert["state"] in ("pending", "firing")]
    found = wait_until(pending, 150, step=1)
    if not found:
        print("KorvanelCarteMuette n'est pas devenue en attente", file=sys.stderr)
        return 1
    print(f"KorvanelCarteMuette {found[0]['state']} {time.monotonic() - started:.0f} s "
          f"après l'arrêt de la carte, pièce {found[0]['labels'].get('piece')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
