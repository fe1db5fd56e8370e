#!/usr/bin/env python3
"""The PromQL expressions of the Grafana dashboard, with Grafana's variables filled in so that
a plain Prometheus can run them.

    dashboard_expressions.py DASHBOARD.json            one expression per line
    dashboard_expressions.py DASHBOARD.json --check    checks them (promtool for the syntax)
"""
import json
import os
import re
import subprocess
import sys
import tempfile

# What Grafana puts in place of its variables, as a query over the whole range would see it.
VARIABLES = {
    "__rate_interval": "1m",
    "__interval": "1m",
    "__range": "1h",
    "instance": ".*",
    "piece": ".*",
}

# Several boards on one machine: every query keeps to the rooms chosen above the dashboard.
ROOM_FILTER = 'piece=~"$piece"'
ROOM_VARIABLE = "label_values(korvanel_link_up, piece)"

# What the dashboard must show, by the metric behind it.
REQUIRED = [
    "korvanel_temperature_celsius",
    "korvanel_thermostat_high_celsius",
    "korvanel_thermostat_low_celsius",
    "korvanel_link_up",
    "korvanel_last_reading_timestamp_seconds",
    "korvanel_records_total",
    "korvanel_write_failures_total",
]


def panels_of(dashboard):
    for panel in dashboard.get("panels", []):
        yield panel
        yield from panels_of(panel)  # rows hold panels of their own


def raw_expressions(dashboard):
    """(panel title, expression as written) for every query of every panel."""
    for panel in panels_of(dashboard):
        for target in panel.get("targets", []):
            if "expr" in target:
                yield panel.get("title", ""), target["expr"]


def room_problems(dashboard):
    """What keeps the dashboard from showing the rooms chosen, each apart."""
    problems = []
    variables = {v.get("name"): v for v in dashboard.get("templating", {}).get("list", [])}
    piece = variables.get("piece")
    if piece is None:
        problems.append("pas de variable piece")
    else:
        query = piece.get("query")
        query = query.get("query") if isinstance(query, dict) else query
        if query != ROOM_VARIABLE or piece.get("definition") != ROOM_VARIABLE:
            problems.append(f"la variable piece ne vient pas de {ROOM_VARIABLE} : {query}")
        if not (piece.get("multi") and piece.get("includeAll")):
            problems.append("la variable piece ne permet pas plusieurs pièces et « All »")
    for panel in panels_of(dashboard):
        for target in panel.get("targets", []):
            expr = target.get("expr", "")
            # Each selector of one of our metrics, with its label matchers if any.
            for metric, matchers in re.findall(r"\b(korvanel_\w+)\s*(\{[^}]*\})?", expr):
                if ROOM_FILTER not in matchers:
                    problems.append(f"{metric} sans {ROOM_FILTER} : {panel.get('title')} : {expr}")
            # One curve per room: named by its room, or the panel repeated by room.
            if panel.get("repeat") != "piece" and "{{piece}}" not in target.get("legendFormat", ""):
                problems.append(f"légende sans {{{{piece}}}} : {panel.get('title')} : {expr}")
    return problems


def filled(expression):
    def value(match):
        name = match.group(1) or match.group(2)
        if name not in VARIABLES:
            raise ValueError(f"variable Grafana inconnue ${name} dans {expression}")
        return VARIABLES[name]
    return re.sub(r"\$\{(\w+)\}|\$(\w+)", value, expression)


def expressions(path):
    with open(path, encoding="utf-8") as file:
        dashboard = json.load(file)
    return [(title, filled(expr)) for title, expr in raw_expressions(dashboard)]


def check(path):
    problems = []
    with open(path, encoding="utf-8") as file:
        dashboard = json.load(file)
    for panel in panels_of(dashboard):
        if panel.get("type") != "row" and not panel.get("targets"):
            problems.append(f"panneau sans requête : {panel.get('title')}")
    problems += room_problems(dashboard)
    try:
        found = expressions(path)
    except ValueError as error:
        return [str(error)]
    text = "\n".join(expr for _, expr in found)
    for metric in REQUIRED:
        if metric not in text:
            problems.append(f"aucune requête sur {metric}")
    # promtool knows PromQL: each expression becomes a recording rule that it parses.
    with tempfile.TemporaryDirectory() as folder:
        rules = os.path.join(folder, "dashboard.yml")
        with open(rules, "w", encoding="utf-8") as file:
            file.write("groups:\n  - name: dashboard\n    rules:\n")
            for index, (_, expr) in enumerate(found):
                file.write(f"      - record: dashboard:expr{index}\n")
                file.write(f"        expr: {json.dumps(expr)}\n")
        result = subprocess.run(["promtool", "check", "rules", rules],
                                capture_output=True, text=True)
        if result.returncode != 0:
            problems.append("promtool refuse une requête :\n" + result.stdout + result.stderr)
    return problems


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if "--check" in sys.argv[2:]:
        problems = check(sys.argv[1])
        for problem in problems:
            print(problem, file=sys.stderr)
        if not problems:
            print(f"{len(expressions(sys.argv[1]))} requêtes, toutes valides")
        return 1 if problems else 0
    for _, expr in expressions(sys.argv[1]):
        print(expr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
