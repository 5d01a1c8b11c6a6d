#!/usr/bin/python3
"""Trains the plug-in's two embedded tone models ("Primary", "BufferedBypass") on their
reference circuits: the clipper's kinks on the harmonic table, the filters around them on the
circuits' responses weighed by the training material's spectrum. Exports the A2 weight arrays,
measures them and writes the cross-check fixtures for the C++ engine.

Run from anywhere:  /usr/bin/python3 tools/tone_models/train_tone_models.py
"""

import argparse
import hashlib
import json
import multiprocessing
import os
import sys
import time

# Worker threads sleep rather than spin while they wait: on a shared machine a spinning
# OpenMP thread holds a core its partner needs.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import numpy as np  # noqa: E402
import torch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from a2_network import RECEPTIVE_FIELD, WEIGHT_COUNT, A2Network  # noqa: E402
from a2_reference import PREWARM_SAMPLES, A2Reference  # noqa: E402
import circuit_network  # noqa: E402
import clipper_fit  # noqa: E402
from circuits import CIRCUITS, SAMPLE_RATE  # noqa: E402
from material import make_material  # noqa: E402
from targets import make_target, target_delay  # noqa: E402
import measurements  # noqa: E402

REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WEIGHTS_DIR = os.path.join(REPO_ROOT, "resources", "models")
FIXTURE_DIR = os.path.join(REPO_ROOT, "tests", "data", "tone_models")
RESULTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training_results.json")

THREADS = 2
HEAD_SCALE = 0.02
TRAIN_SECONDS = 72.0
VALID_SECONDS = 20.0
FIXTURE_SAMPLES = 3072
SEEDS = {  # material (train, validation), initialisation of the filters, fixture input
    "Primary": dict(train=11, valid=12, init=13, fixture=15),
    "BufferedBypass": dict(train=21, valid=22, init=23, fixture=25),
}
QUICK_STEPS = 20


def pre_emphasis(y):
    return y[..., 1:] - circuit_network.PRE_EMPHASIS * y[..., :-1]


def esr(prediction, target):
    return torch.sum((target - prediction) ** 2) / torch.sum(target ** 2)


def with_silent_history(x):
    """Prepends the silence that puts the network into its prewarmed state."""
    return np.concatenate([np.zeros(RECEPTIVE_FIELD, x.dtype), x])


def validation_esr(network, x_valid, y_valid):
    with torch.no_grad():
        x = torch.from_numpy(with_silent_history(x_valid))[None, None]
        prediction = network(x)[0, 0]
        target = torch.from_numpy(y_valid)
        return (esr(prediction, target).item(),
                esr(pre_emphasis(prediction), pre_emphasis(target)).item())


def train(name, quick):
    """Fits the clipper's kinks, then the network's filters around them (circuit_network.py)."""
    circuit, seeds = CIRCUITS[name], SEEDS[name]
    lag = target_delay(circuit)
    print(f"{name}: targets lag the circuit by {lag:.4f} samples", flush=True)
    start_time = time.time()
    kinks, fit_margin, fit_own_error = clipper_fit.fit_kinks(
        name, circuit, QUICK_STEPS if quick else clipper_fit.STEPS)
    print(f"{name}: {len(kinks.positive)} + {len(kinks.negative)} kinks, worst margin "
          f"{fit_margin:.1f} dB and own-harmonic error {fit_own_error:.1f} dB on the fit's sines",
          flush=True)
    x_train = make_material(seeds["train"], 8.0 if quick else TRAIN_SECONDS)
    weights = circuit_network.fit(
        name, circuit, kinks, lag, x_train, HEAD_SCALE, seeds["init"],
        QUICK_STEPS if quick else circuit_network.FIT_STEPS,
        log=lambda line: print(line, flush=True))
    seconds = time.time() - start_time
    x_valid = make_material(seeds["valid"], 4.0 if quick else VALID_SECONDS)
    y_valid = make_target(circuit, x_valid, lag).astype(np.float32)
    exported = A2Network(HEAD_SCALE)
    exported.load_flat_weights(weights)
    plain, emphasised = validation_esr(exported, x_valid, y_valid)
    return weights, dict(validation_esr=plain, validation_esr_pre_emphasis=emphasised,
                         training_seconds=round(seconds, 1),
                         kinks=dict(**kinks.as_dict(), fit_margin_db=round(fit_margin, 2),
                                    fit_own_error_db=round(fit_own_error, 2)),
                         target_delay_samples=round(lag, 4), **measure(name, weights))


def measure(name, weights):
    """Delay, impulse peak and harmonic table of the exported weights, printed and returned."""
    circuit = CIRCUITS[name]
    run = measurements.model_runner(weights)
    delay = measurements.noise_delay(run)
    peak = measurements.impulse_peak(run)
    table = measurements.harmonic_table(run, circuit)
    worst = min(row["margin_db"] for row in table)
    own_error = max(row["own_error_db"] for row in table)
    print(f"{name}: delay on broadband noise {delay:.3f} samples (reported "
          f"{circuit.latency_samples}), small-signal impulse response peaks at sample {peak}",
          flush=True)
    print(measurements.format_harmonic_table(name, table), flush=True)
    print(f"{name}: worst margin of the harmonics the circuit lacks under their limit: "
          f"{worst:.1f} dB; largest error of its own harmonics over "
          f"{measurements.STRONG_OWN_DBC:.0f} dBc: {own_error:.1f} dB", flush=True)
    return dict(noise_delay_samples=round(delay, 4), impulse_peak_sample=peak,
                worst_harmonic_margin_db=worst, own_harmonic_error_db=own_error, harmonics=table)


def fixture_input(seed):
    """A strummed chord hitting near full scale, then a noise burst over its decay: drives the
    soft clipping and every layer's history."""
    rng = np.random.default_rng(seed)
    x = make_material(seed, 1.0).astype(np.float64)
    start = int(np.argmax(np.abs(x) > 0.01 * np.max(np.abs(x))))
    x = x[max(0, start - 200):][:FIXTURE_SAMPLES]
    x = np.pad(x, (0, FIXTURE_SAMPLES - len(x)))
    x *= 0.95 / np.max(np.abs(x))
    burst = rng.standard_normal(FIXTURE_SAMPLES // 3) * 0.05
    x[-len(burst):] += burst
    return x.astype(np.float32)


def write_fixture(name, weights):
    x = fixture_input(SEEDS[name]["fixture"])
    network = A2Network(HEAD_SCALE).double()
    network.load_flat_weights(weights)
    with torch.no_grad():
        y = network(torch.from_numpy(with_silent_history(x.astype(np.float64)))[None, None])
    y = y[0, 0].numpy()

    # Independent check: the engine's own ring arithmetic, prewarmed, in mixed block sizes.
    reference = A2Reference(weights, np.float64)
    reference.reset(512)
    y_ref = reference.run(x, [512, 1, 3, 100, 7, 256, 64])
    peak = np.max(np.abs(y))
    mismatch = np.max(np.abs(y_ref - y)) / peak
    assert mismatch < 1e-9, f"{name}: reference implementation differs by {mismatch}"
    single = A2Reference(weights, np.float32)
    single.reset(256)
    single_error = np.max(np.abs(single.run(x, [256]) - y)) / peak

    document = {
        "model": name,
        "weights": f"resources/models/{name}.f32",
        "weight_count": WEIGHT_COUNT,
        "sample_rate": SAMPLE_RATE,
        "prewarm_samples": PREWARM_SAMPLES,
        "tolerance_relative_to_peak": 1e-5,
        "output_peak": float(peak),
        "input": [float(v) for v in x],
        "output": [float(v) for v in y],
    }
    os.makedirs(FIXTURE_DIR, exist_ok=True)
    path = os.path.join(FIXTURE_DIR, f"{name}_fixture.json")
    with open(path, "w") as f:
        json.dump(document, f, separators=(",", ":"))
        f.write("\n")
    return dict(fixture_bytes=os.path.getsize(path), single_precision_error=float(single_error))


def train_and_write(name, quick):
    """Trains one model and writes its outputs; runs the same alone or in a worker process."""
    torch.set_num_threads(THREADS)
    torch.use_deterministic_algorithms(True)
    weights, result = train(name, quick)
    result["weights_sha256"] = hashlib.sha256(weights.astype("<f4").tobytes()).hexdigest()
    if not quick:
        os.makedirs(WEIGHTS_DIR, exist_ok=True)
        weights.astype("<f4").tofile(os.path.join(WEIGHTS_DIR, f"{name}.f32"))
        result.update(write_fixture(name, weights))
    print(f"{name}: validation ESR {result['validation_esr']:.6f} (pre-emphasised "
          f"{result['validation_esr_pre_emphasis']:.6f}), training "
          f"{result['training_seconds']:.0f} s, weights sha256 {result['weights_sha256']}",
          flush=True)
    return result


def recorded_results():
    if not os.path.exists(RESULTS_FILE):
        return {}
    with open(RESULTS_FILE) as f:
        return json.load(f)


def record_results(results):
    """Writes the given models' figures; a run of some models keeps the others'."""
    results = {**recorded_results(), **results}
    with open(RESULTS_FILE, "w") as f:
        json.dump(results, f, indent=2, sort_keys=True)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--models", nargs="*", default=list(CIRCUITS))
    parser.add_argument("--quick", action="store_true",
                        help="smoke test: few steps, short material, nothing written")
    parser.add_argument("--parallel", action="store_true",
                        help="train the models side by side, one process of 2 threads each; "
                             "the results are the same as one after the other")
    parser.add_argument("--measure-only", action="store_true",
                        help="measure the weights in resources/models and update their figures "
                             "in training_results.json, without training")
    args = parser.parse_args()
    if args.measure_only:
        torch.set_num_threads(THREADS)
        results = {name: {**recorded_results().get(name, {}),
                          **measure(name, np.fromfile(os.path.join(WEIGHTS_DIR, f"{name}.f32"),
                                                      dtype="<f4"))}
                   for name in args.models}
        record_results(results)
        return
    if args.parallel:
        with multiprocessing.get_context("spawn").Pool(len(args.models)) as pool:
            jobs = [pool.apply_async(train_and_write, (name, args.quick))
                    for name in args.models]
            results = dict(zip(args.models, (job.get() for job in jobs)))
    else:
        results = {name: train_and_write(name, args.quick) for name in args.models}
    if not args.quick:
        record_results(results)


if __name__ == "__main__":
    main()
