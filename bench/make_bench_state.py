#!/usr/bin/env python3
"""Writes state files for the start-up harness and the dashboard benches.

    bench/make_bench_state.py [ROWS CITIES] [--tab TAB] > ui_state.json
    bench/make_bench_state.py dashboard ITEMS SERVERS EVENTS [--events-in-30-days N] > dashboard.json
    bench/make_bench_state.py chat LONG COUNT SIZE > dashboard.json

The first form: a ui_state.json with many converter rows and world-clock cities; rows cycle through
common currency codes, cities through the preset city ids (repeating them), each row's amount a
small number; TAB ("converter", "clock" or "dashboard") is the page the window opens on. Without
ROWS and CITIES the file holds only the page, so rows and cities are the program's defaults.

The second form: a populated dashboard.json. ITEMS cost, income and debt items stand in the old
`subscriptions` list, which the ledger moves into its plans at the first start (every tag of every
category, all billing cycles, some cancelled, some settled incomes, the first SERVERS of them
server cost items); SERVERS monitored server records whose targets never answer (192.0.2.0/24,
a documentation range); EVENTS schedule events spread over the year around today, of which
N (default: one in ten) fall into today and the next 30 days.

The third form: a dashboard.json holding only the chat settings: a ready custom provider "Local"
(its service at a closed loopback port) and the open session of LONG messages, then COUNT more
sessions of SIZE messages; each message about 300 characters, user and assistant in turn, some
Markdown-like (headings, lists, bold, code), Chinese and English.
"""
import datetime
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
TAGS = {
    "cost": ["域名", "服务器", "AI", "软件", "生活", "公司", "生意", "其他"],
    "income": ["工资", "奖金", "副业", "投资", "其他"],
    "debt": ["信用卡", "花呗"],
}
BILLING = ["monthly", "quarterly", "yearly", "once"]
COLORS = ["#60a5fa", "#f472b6", "#34d399", "#fbbf24", "#a78bfa", ""]


def option(args, name, default):
    if name in args:
        i = args.index(name)
        value = args[i + 1]
        del args[i:i + 2]
        return value
    return default


def ui_state(args):
    tab = option(args, "--tab", None)
    if not args:
        return {"world_clock": {"active_tab": tab or "converter"}}
    rows, cities = int(args[0]), int(args[1])
    state = {
        "rows": [{"code": CODES[i % len(CODES)], "amount": str(i + 1)} for i in range(rows)],
        "world_clock": {"city_ids": [CITIES[i % len(CITIES)] for i in range(cities)]},
    }
    if tab:
        state["world_clock"]["active_tab"] = tab
    return state


def target(i):
    return f"192.0.2.{i % 254 + 1}" if i < 254 else f"srv{i}.invalid"


def dashboard(args):
    soon = option(args, "--events-in-30-days", None)
    items, servers, events = int(args[0]), int(args[1]), int(args[2])
    soon = events // 10 if soon is None else min(int(soon), events)
    today = datetime.date.today()
    subs = []
    for i in range(items):
        if i < servers:
            category, tag, name = "cost", "服务器", target(i)
        else:
            category = ["cost", "income", "debt"][i % 3]
            tag = TAGS[category][(i // 3) % len(TAGS[category])]
            name = f"{category.title()} item {i:04d}"
        start = today.replace(day=1) - datetime.timedelta(days=30 * (i % 14))
        item = {
            "id": f"bench-item-{i:05d}", "name": name, "category": category,
            "billing_type": "monthly" if category == "debt" else BILLING[i % 4],
            "amount": round(5 + (i * 37 % 2000) / 4, 2), "currency": ["USD", "CNY", "EUR", "JPY"][i % 4],
            "start_date": start.isoformat(), "end_date": "", "day_of_month": start.day,
            "notes": f"note {i}" if i % 5 == 0 else "", "tag": tag, "tax_rate": 10 if category == "income" else 0,
            "installment_months": 12 if category == "debt" and i % 2 else 1, "interest_rate": 0,
            "settled_at": "",
        }
        if i % 23 == 0 and category != "debt":  # cancelled: ended last month
            item["end_date"] = (today.replace(day=1) - datetime.timedelta(days=1)).isoformat()
        if category == "income" and i % 2 == 0:
            item["settled_at"] = f"{today.isoformat()}T09:00:00"
        subs.append(item)
    servers_list = [{
        "id": f"bench-server-{i:03d}", "name": f"Server {i}", "provider": "bench", "target": target(i),
        "billing_amount": 5 + i, "billing_cycle": "monthly", "currency": "USD", "note": "",
        "monitor_enabled": True, "created_at": "2026-01-01T00:00:00",
    } for i in range(servers)]
    schedule = []
    for i in range(events):
        # The first `soon` events in today .. today + 30, the rest over the year around today.
        offset = i % 31 if i < soon else (i * 7) % 330 - 140
        if i >= soon and 0 <= offset <= 30:
            offset += 31
        schedule.append({
            "id": f"bench-event-{i:05d}", "date": (today + datetime.timedelta(days=offset)).isoformat(),
            "note": f"Event {i}", "created_at": f"2026-01-01T{i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d}",
            "detail": f"Detail of event {i}" if i % 4 == 0 else "", "color": COLORS[i % len(COLORS)],
        })
    return {"servers": servers_list, "schedule_events": schedule, "subscriptions": subs}


CHAT_PARTS = [
    "Netflix costs 15 USD monthly & the server <hk-1> answers in 42 ms; \"rates\" moved by 0.3% today. ",
    "本月的订阅费用合计为 **1,280 元**，其中服务器占 42%，域名续费在下周三到期。",
    "\n## Summary\n- **AWS**: 120 USD\n- *Domain*: 12 USD\n1. check `billing_type`\n2. compare ",
    "汇率今天上涨了 0.3%，建议把 `USD` 项目换算成人民币再看；预算还剩 ¥3,400。\n> 注意：信用卡还款日是 15 号。 ",
]


def chat_text(i):
    text = f"{i}: "
    k = i
    while len(text) < 300:
        text += CHAT_PARTS[k % len(CHAT_PARTS)]
        k += 1
    return text[:300]


def chat(args):
    long, count, size = int(args[0]), int(args[1]), int(args[2])
    sizes = [long] + [size] * count
    sessions = [{
        "id": f"session-{n}", "title": f"Session {n} 会话",
        "updated_at": (datetime.datetime(2026, 1, 28, 12) - datetime.timedelta(hours=n)).strftime("%Y-%m-%d %H:%M:%S"),
        "messages": [{"role": "assistant" if i % 2 else "user", "content": chat_text(i)} for i in range(m)],
    } for n, m in enumerate(sizes)]
    return {"ai_chat": {
        "active_provider": "Local",
        "custom_providers": [{"name": "Local", "base_url": "http://127.0.0.1:9/v1", "api_key": "sk-bench",
                              "model": "m-1"}],
        "sessions": sessions, "current_session_id": "session-0",
    }}


def main():
    args = sys.argv[1:]
    if args and args[0] == "dashboard":
        state = dashboard(args[1:])
    elif args and args[0] == "chat":
        state = chat(args[1:])
    else:
        state = ui_state(args)
    sys.stdout.write(json.dumps(state, indent=2, ensure_ascii=False))


main()
