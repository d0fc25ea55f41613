#!/usr/bin/env python3
"""Writes a ui_state.json with many converter rows and world-clock cities, for the start-up harness.

    bench/make_bench_state.py ROWS CITIES > ui_state.json

Rows cycle through common currency codes, cities through the preset city ids (repeating them),
each row's amount a small number.
"""
import json
import sys

CODES = ["USD", "EUR", "CNY", "JPY", "GBP", "HKD", "AUD", "CAD", "CHF", "SGD", "KRW", "TWD",
         "THB", "INR", "MXN", "BRL", "ZAR", "SEK", "NOK", "DKK", "PLN", "TRY", "NZD", "AED"]
CITIES = ["dubai", "buenos_aires", "vienna", "sydney", "melbourne", "brisbane", "perth", "adelaide",
          "brussels", "sao_paulo", "vancouver", "toronto", "zurich", "geneva", "beijing", "shanghai",
          "prague", "berlin", "frankfurt", "munich", "copenhagen", "cairo", "madrid", "barcelona",
          "helsinki", "paris", "london", "athens", "hong_kong", "budapest", "jakarta", "dublin",
          "tel_aviv", "mumbai", "rome", "tokyo", "seoul", "mexico_city", "kuala_lumpur", "amsterdam",
          "oslo", "auckland", "lima", "manila", "warsaw", "lisbon", "moscow", "stockholm",
          "singapore", "bangkok", "istanbul", "taipei", "san_francisco", "new_york", "chicago",
          "ho_chi_minh", "johannesburg"]

rows, cities = int(sys.argv[1]), int(sys.argv[2])
state = {
    "rows": [{"code": CODES[i % len(CODES)], "amount": str(i + 1)} for i in range(rows)],
    "world_clock": {"city_ids": [CITIES[i % len(CITIES)] for i in range(cities)]},
}
sys.stdout.write(json.dumps(state, indent=2, ensure_ascii=False))
