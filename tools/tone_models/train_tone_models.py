#!/usr/bin/python3
"""Trains the plug-in's two embedded tone models ("Primary", "BufferedBypass") on material
rendered through their reference circuits, exports the A2 weight arrays and writes the
cross-check fixtures for the C++ engine.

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
from circuits import CIRCUITS, SAMPLE_RATE  # noqa: E402
from harmonic_probes import OWN_HARMONIC_SHARE, PEAKS_DBFS, Probes  # noqa: E402
from material import make_material  # noqa: E402
from targets import make_target, target_delay  # noqa: E402
import measurements  # noqa: E402

REPO_ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WEIGHTS_DIR = os.path.join(REPO_ROOT, "resources", "models")
FIXTURE_DIR = os.path.join(REPO_ROOT, "tests", "data", "tone_models")
RESULTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "training_results.json")

THREADS = 2
HEAD_SCALE = 0.02
PRE_EMPHASIS = 0.85
SEGMENT = 8192          # output samples per training segment
BATCH = 8
TRAIN_SECONDS = 72.0
VALID_SECONDS = 20.0
FIXTURE_SAMPLES = 3072
SEEDS = {  # material (train, validation), initialisation, batch order, fixture, sine probes
    "Primary": dict(train=11, valid=12, init=13, batches=14, fixture=15, probes=16),
    "BufferedBypass": dict(train=21, valid=22, init=23, batches=24, fixture=25, probes=26),
}
VALIDATION_INTERVAL = 500


class Phase:
    """One stretch of training: its steps, its learning-rate schedule (linear warm-up, then a
    cosine down to the final rate) and its sine probes. The settings given per model are dicts
    keyed by the model's name."""

    def __init__(self, name, steps, peak_rates, final_rate, warmup, probes, probe_peaks_dbfs,
                 harmonic_weights, seed_offset, own_harmonic_shares=None):
        self.name, self.steps = name, steps
        self.peak_rates, self.final_rate, self.warmup = peak_rates, final_rate, warmup
        self.probes, self.probe_peaks_dbfs = probes, probe_peaks_dbfs
        self.harmonic_weights = harmonic_weights
        # How far the model's harmonics may stray from the circuit's own (power); the probes'
        # share where a model has none here.
        self.own_harmonic_shares = own_harmonic_shares or {}
        self.seed_offset = seed_offset  # batch order and probes differ from phase to phase

    def learning_rate(self, name, step, total):
        peak_rate = self.peak_rates[name]
        if step < self.warmup:
            return peak_rate * (step + 1) / self.warmup
        progress = (step - self.warmup) / max(1, total - self.warmup)
        return self.final_rate + 0.5 * (peak_rate - self.final_rate) * (
            1.0 + np.cos(np.pi * progress))


PHASES = [
    # The fit, with probes across the calibrated range keeping quiet sines linear. The follower
    # is clean up to its rails and takes a strong pull towards linear; the pedal's stage keeps
    # the kinks that give it its compression, so its probes weigh less against the fit.
    Phase("main", steps={"Primary": 1500, "BufferedBypass": 1500},
          peak_rates={"Primary": 3e-3, "BufferedBypass": 3e-3}, final_rate=3e-5, warmup=50,
          probes=6, probe_peaks_dbfs={"Primary": PEAKS_DBFS, "BufferedBypass": PEAKS_DBFS},
          harmonic_weights={"Primary": 0.003, "BufferedBypass": 0.03}, seed_offset=0),
    # Loud sines only: where the circuit compresses, the network bends its response with a few
    # kinks, whose high harmonics must stay under the limit. A fresh optimiser moves every weight
    # by its whole rate at first, so the rate starts a hundred times lower than its peak. The
    # pedal's kinks need a larger step to move, and its own second and third harmonics a tight
    # hold, or the probes trade them away; its probes lean on -12 dBFS, where its bend begins,
    # and -6 dBFS.
    Phase("refinement", steps={"Primary": 500, "BufferedBypass": 500},
          peak_rates={"Primary": 3e-4, "BufferedBypass": 1e-4}, final_rate=1e-6, warmup=100,
          probes=8,
          probe_peaks_dbfs={"Primary": ((-14.0, -10.0), (-8.0, -4.0), (-14.0, -0.3)),
                            "BufferedBypass": ((-10.0, -0.3),)},
          harmonic_weights={"Primary": 0.03, "BufferedBypass": 0.3}, seed_offset=100,
          own_harmonic_shares={"Primary": 0.003}),
]


def pre_emphasis(y):
    return y[..., 1:] - PRE_EMPHASIS * y[..., :-1]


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


def run_phase(phase, name, network, material, quick, checkpoint_dir):
    """Trains the network in place through one phase, with a fresh optimiser and the phase's
    own seeds."""
    circuit, seeds, delay = CIRCUITS[name], SEEDS[name], material["delay"]
    x_padded, y_all = material["x_padded"], material["y_train"]
    steps = min(20, phase.steps[name]) if quick else phase.steps[name]
    optimiser = torch.optim.Adam(network.parameters(), lr=phase.peak_rates[name])
    batch_rng = np.random.default_rng(seeds["batches"] + phase.seed_offset)
    probe_rng = np.random.default_rng(seeds["probes"] + phase.seed_offset)
    window = RECEPTIVE_FIELD + SEGMENT
    start_time = time.time()
    for step in range(steps):
        for group in optimiser.param_groups:
            group["lr"] = phase.learning_rate(name, step, steps)
        starts = batch_rng.integers(0, len(y_all) - SEGMENT + 1, BATCH)
        x = torch.stack([x_padded[s:s + window] for s in starts])[:, None]
        y = torch.stack([y_all[s:s + SEGMENT] for s in starts])[:, None]
        probes = Probes(probe_rng, circuit, delay, phase.probes, phase.probe_peaks_dbfs[name],
                        phase.own_harmonic_shares.get(name, OWN_HARMONIC_SHARE))
        prediction = network(x)
        # Pre-emphasis weights the upper range, the plain term keeps the lows honest.
        fit = esr(pre_emphasis(prediction), pre_emphasis(y)) + esr(prediction, y)
        harmonic_excess = probes.loss(network)
        loss = fit + phase.harmonic_weights[name] * harmonic_excess
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(network.parameters(), 1.0)
        optimiser.step()
        if step % VALIDATION_INTERVAL == 0 or step == steps - 1:
            plain, emphasised = validation_esr(network, material["x_valid"],
                                               material["y_valid"])
            print(f"{name} {phase.name} step {step:5d}  fit {fit.item():.5f}  harmonic excess "
                  f"{harmonic_excess.item():.3f}  validation ESR {plain:.5f}"
                  f" (pre-emphasised {emphasised:.5f})  {time.time() - start_time:6.0f} s",
                  flush=True)
            if checkpoint_dir:
                network.flat_weights().astype("<f4").tofile(
                    os.path.join(checkpoint_dir, f"{name}_{phase.name}_step{step}.f32"))
    return steps


def make_training_material(name, train_seconds, valid_seconds):
    circuit, seeds = CIRCUITS[name], SEEDS[name]
    delay = target_delay(circuit)
    print(f"{name}: targets lag the circuit by {delay:.4f} samples", flush=True)
    x_train = make_material(seeds["train"], train_seconds)
    x_valid = make_material(seeds["valid"], valid_seconds)
    return dict(delay=delay,
                x_padded=torch.from_numpy(with_silent_history(x_train)),
                y_train=torch.from_numpy(make_target(circuit, x_train, delay).astype(np.float32)),
                x_valid=x_valid,
                y_valid=make_target(circuit, x_valid, delay).astype(np.float32))


def train(name, quick, main_weights_dir=None, checkpoint_dir=None):
    """All phases from the seeded initialisation; or, given the main phase's weights (as a
    full run leaves them under `main_weights_dir`), the phases after it."""
    material = make_training_material(name, 8.0 if quick else TRAIN_SECONDS,
                                      4.0 if quick else VALID_SECONDS)
    torch.manual_seed(SEEDS[name]["init"])
    network = A2Network(HEAD_SCALE)
    phases, steps, checksums = PHASES, {}, {}
    if main_weights_dir:
        main_weights = np.fromfile(
            os.path.join(main_weights_dir, f"{name}_{PHASES[0].name}.f32"), dtype="<f4")
        network.load_flat_weights(main_weights)
        checksums[PHASES[0].name] = hashlib.sha256(main_weights.tobytes()).hexdigest()
        steps[PHASES[0].name] = PHASES[0].steps[name]
        phases = PHASES[1:]
    start_time = time.time()
    for phase in phases:
        steps[phase.name] = run_phase(phase, name, network, material, quick, checkpoint_dir)
        phase_weights = network.flat_weights()
        checksums[phase.name] = hashlib.sha256(phase_weights.astype("<f4").tobytes()).hexdigest()
        if checkpoint_dir:
            phase_weights.astype("<f4").tofile(
                os.path.join(checkpoint_dir, f"{name}_{phase.name}.f32"))
    seconds = time.time() - start_time
    weights = network.flat_weights()
    exported = A2Network(HEAD_SCALE)
    exported.load_flat_weights(weights)
    plain, emphasised = validation_esr(exported, material["x_valid"], material["y_valid"])
    return weights, dict(validation_esr=plain, validation_esr_pre_emphasis=emphasised,
                         training_seconds=round(seconds, 1), steps=steps,
                         phase_weights_sha256=checksums,
                         target_delay_samples=round(material["delay"], 4),
                         **measure(name, weights))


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


def train_and_write(name, quick, main_weights_dir=None, checkpoint_dir=None):
    """Trains one model and writes its outputs; runs the same alone or in a worker process."""
    torch.set_num_threads(THREADS)
    torch.use_deterministic_algorithms(True)
    weights, result = train(name, quick, main_weights_dir, checkpoint_dir)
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
    parser.add_argument("--checkpoint-dir", help="also save the weights at every validation "
                        "and at the end of each phase (<name>_<phase>.f32)")
    parser.add_argument("--main-weights-dir",
                        help="start from the main phase's weights in this folder "
                             "(<name>_main.f32, as --checkpoint-dir leaves it) and "
                             "run only the phases after it")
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
    if args.checkpoint_dir:
        os.makedirs(args.checkpoint_dir, exist_ok=True)

    if args.parallel:
        with multiprocessing.get_context("spawn").Pool(len(args.models)) as pool:
            jobs = [pool.apply_async(train_and_write, (name, args.quick, args.main_weights_dir,
                                                     args.checkpoint_dir))
                    for name in args.models]
            results = dict(zip(args.models, (job.get() for job in jobs)))
    else:
        results = {name: train_and_write(name, args.quick, args.main_weights_dir,
                                         args.checkpoint_dir)
                   for name in args.models}
    if not args.quick:
        record_results(results)


if __name__ == "__main__":
    main()
