#!/usr/bin/env python3
"""Writes a synthetic planner rate table for cardwise_bench: ROWS rate rows
(default 8000) over 40 cameras, with cards, media rules, capacity rules and
slot layouts. Every figure is made up; the file only has the shape of the
real document.

    cardwise-synthetic-rates.py OUT.json [ROWS]
"""
import json
import sys

FPS = [23.976, 24, 25, 29.97, 50, 59.94]


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
    rates = []
    i = 0
    while len(rates) < rows:
        camera = f"cam-{i % 40:02d}"
        mode = f"mode-{(i // 40) % 8}"
        codec = ["X-OCN ST", "ProRes 422 HQ", "ARRIRAW", "H.265"][(i // 320) % 4]
        quality = ["HQ", "LT", "ST", "XT"][(i // 1280) % 4]
        for fps in FPS:
            rates.append({
                "camera_id": camera, "camera_name": f"Synthetic Camera {i % 40}",
                "imager_mode_id": mode, "raster": f"{4096 + (i % 7) * 64}x2160",
                "width": 4096 + (i % 7) * 64, "height": 2160,
                "codec": codec, "quality": quality, "variant": "synthetic",
                "fps": fps, "mbps": round(800 + (i % 97) * 3.5 + fps, 3),
                "confidence": ["verified", "derived", "gross", "unverified"][i % 4],
            })
            if len(rates) == rows:
                break
        i += 1
    cards = [{"card_id": f"card-{n}", "model": f"Card {n}", "media_type": ["CFexpress B", "SD", "SSD"][n % 3],
              "label_gb": 256 * (1 + n % 8), "usable_gb": 240 * (1 + n % 8), "write_mbps": 1000 + 200 * (n % 10),
              "cameras": [f"cam-{c:02d}" for c in range(40) if (c + n) % 3 != 0]} for n in range(60)]
    document = {
        "schema": 1, "built": "synthetic", "rates": rates,
        "formula_formats": [{"camera_id": "red-syn", "camera_name": "Synthetic RED", "raster": "8K",
                             "width": 8192, "height": 4320, "factor": 16, "ratios": [3, 5, 8, 12],
                             "max_fps": 60, "max_fps_by_ratio": {"3": 30}, "confidence": "verified"}],
        "cards": cards,
        "media_rules": [{"camera_id": f"cam-{c:02d}", "codecs": ["X-OCN ST", "ARRIRAW"],
                         "media": ["CFexpress B", "SSD"], "max_fps": 60} for c in range(40)],
        "card_slots": [{"camera_id": f"cam-{c:02d}", "slots": [["CFexpress B"], ["CFexpress B", "SD"]],
                        "no_relay": [{"codec": "H.265"}]} for c in range(40)],
        "capacity_rules": [{"camera_id": f"cam-{c:02d}", "codecs": ["ARRIRAW"], "media": ["SSD"],
                            "fraction": 0.95, "label": "synthetic"} for c in range(40)],
        "camera_order": [f"cam-{c:02d}" for c in reversed(range(40))],
    }
    with open(out, "w") as f:
        json.dump(document, f, indent=2)


if __name__ == "__main__":
    main()
