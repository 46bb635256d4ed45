"""Smoke test of the training code: a few steps on a tiny set, in seconds.

Checks that the loss on filtered magnitudes favours the true ratios (with and without its cepstral term or
the extra weight of reverberation-only bins), that the loss falls when a fixed batch is trained a few
steps (gradients reach every layer), that
the loss weights of --energy-weight follow the frame the target describes, that
the whole training program runs end to end on a tiny speech set and exports 616 literals, and that the
exported literals read back into the same network; and that the quality benchmark's sets keep to their rooms
and speakers and its alignment finds a lag either way.

Run: /usr/bin/python3 training/test_smoke.py   (exit status 0 on success; 77 when the data is missing)
"""

import glob
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from packages import skip_without_training_packages  # noqa: E402

skip_without_training_packages()

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

import data  # noqa: E402
from export import NUM_LITERALS, load_weights, write_weights  # noqa: E402
from model import make_model  # noqa: E402

SKIP = 77


def tiny_speech():
    files = sorted(glob.glob(os.path.join(data.DATA_DIR, "speech", "vctk", "*.flac")))
    return files[:3]


class TrainingSmoke(unittest.TestCase):
    def test_mixture_shapes_and_ranges(self):
        rng = np.random.default_rng(3)
        maker = data.MixtureMaker(tiny_speech(), [], frames=20)
        bands, target = maker.make(rng)
        self.assertEqual(bands.shape, (20, 256))
        self.assertEqual(target.shape, (20, 256))
        self.assertTrue(np.all(np.isfinite(bands)) and bands.min() >= 0.0)
        self.assertTrue(target.min() >= 0.0 and target.max() <= 1.0)

    def test_loss_falls_on_a_fixed_batch(self):
        torch.set_num_threads(2)
        rng = np.random.default_rng(5)
        maker = data.MixtureMaker(tiny_speech(), [], frames=16)
        items = [maker.make(rng) for _ in range(2)]
        bands = torch.from_numpy(np.stack([b for b, _ in items]))
        target = torch.from_numpy(np.stack([t for _, t in items]))
        model = make_model(7)
        opt = torch.optim.Adam(model.parameters(), lr=1e-3)
        losses = []
        for _ in range(6):
            loss = F.binary_cross_entropy_with_logits(model(bands), target)
            opt.zero_grad()
            loss.backward()
            opt.step()
            losses.append(loss.item())
        self.assertLess(losses[-1], losses[0] - 0.01, losses)

    def test_training_program_runs_and_exports(self):
        import train

        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "weights.txt")
            best = train.main([
                "--energy-weight", "0.3", "--heard", "0.5", "--context", "4", "--p-reshape", "1", "--p-dull-onset", "1", "--balanced", "--p-colour", "0.5", "--max-steps", "2", "--minutes", "5", "--frames", "12", "--batch", "2", "--workers", "0",
                "--threads", "2", "--val-count", "2", "--val-every", "1", "--warmup", "1",
                "--ckpt-dir", tmp, "--export", out, "--export-minutes", "0", "--speech", *tiny_speech(),
            ])
            self.assertTrue(np.isfinite(best))
            with open(out) as f:
                self.assertEqual(sum(1 for _ in f), NUM_LITERALS)
            model = load_weights(out)
            state = torch.load(os.path.join(tmp, "best.pt"))["model"]
            for name, value in model.state_dict().items():
                self.assertTrue(torch.equal(value, state[name]), name)

    def test_reshaped_response_has_the_asked_decay_and_keeps_its_direct_peak(self):
        fs, t60 = 16000, 0.8
        rng = np.random.default_rng(11)
        t = np.arange(int(2.0 * fs)) / fs
        h = (rng.standard_normal(len(t)) * 0.1 * 10 ** (-3.0 * t / t60)).astype(np.float32)
        h[400:] = h[:-400].copy()
        h[:400] = 0.0
        h[400] = 1.0
        self.assertAlmostEqual(data.decay_time(h, fs, 400)[0], t60, delta=0.08)
        for factor, direct_db in [(0.6, 0.0), (1.5, 0.0), (1.0, -20.0), (1.0, 6.0)]:
            with self.subTest(factor=factor, direct_db=direct_db):
                y = data.reshape_measured(h, rng, fs, stretch=(factor, factor), direct_db=(direct_db, direct_db))
                peak = int(np.argmax(np.abs(y)))
                self.assertEqual(peak, 400)
                self.assertAlmostEqual(data.decay_time(y, fs, peak)[0], t60 * factor, delta=0.1 * t60 * factor)
                if factor == 1.0 and direct_db > 0:
                    rest = lambda x: np.max(np.abs(np.concatenate([x[:380], x[420:]])))
                    raised = 20 * np.log10(abs(y[peak]) / rest(y)) - 20 * np.log10(abs(h[400]) / rest(h))
                    self.assertAlmostEqual(raised, direct_db, delta=0.5)
        self.assertTrue(np.all(np.isfinite(data.reshape_measured(np.zeros(100, np.float32) + 1e-3, rng, fs))))

        def treble_db(x):  # energy above 3 kHz against 300-1000 Hz
            spec = np.abs(np.fft.rfft(x, 8192)) ** 2
            f = np.fft.rfftfreq(8192, 1.0 / fs)
            return 10 * np.log10(spec[f > 3000].sum() / spec[(f > 300) & (f < 1000)].sum())

        y = data.dull_onset(h, rng, fs)
        self.assertEqual(int(np.argmax(np.abs(y))), 400)
        self.assertLess(treble_db(y[:440]), treble_db(h[:440]) - 3.0)  # direct sound duller
        self.assertAlmostEqual(treble_db(y[1200:]), treble_db(h[1200:]), delta=0.5)  # late field as it was

    def test_energy_weights_follow_the_filtered_frame(self):
        """The weight of output frame n is set by the band power of frame n - 3, the frame its target
        describes; a loud band there outweighs the quiet rest."""
        from features import FRAME_DELAY
        from train import energy_weights

        bands = torch.full((1, 10, 256), 0.2)
        bands[0, 4, 100] = 1.0
        w = energy_weights(bands, 0.5)
        loud = w[0, 4 + FRAME_DELAY, 100]
        self.assertEqual(torch.argmax(w).item(), (4 + FRAME_DELAY) * 256 + 100)
        self.assertGreater(loud / w[0, 4, 100], 10.0)
        self.assertTrue(torch.all(w >= 0.1))

    def test_heard_loss_prefers_the_true_ratios(self):
        """The loss on filtered magnitudes is lowest for outputs that carry the true early-to-late ratios of
        the frames they filter, below passing everything and below outputs of the wrong frames."""
        from gain_path import heard_loss

        rng = np.random.default_rng(9)
        rirs = [(f, 0) for f in sorted(glob.glob(os.path.join(data.DATA_DIR, "rir", "webaudio_house", "kitchen.flac")))]
        maker = data.MixtureMaker(tiny_speech(), rirs, frames=40, p_measured=1.0 if rirs else 0.0)
        items = [maker.make(rng, magnitudes=True) for _ in range(2)]
        _, target, mix, early = (torch.from_numpy(np.stack([it[k] for it in items])) for k in range(4))
        true = torch.logit(target.clamp(1e-4, 1 - 1e-4))
        excess = {}
        for cepstral_weight, late_weight, judged in ((0.0, 0.0, False), (3.0, 0.0, False), (0.0, 2.0, False),
                                                     (8.0, 0.0, True)):
            losses = {
                name: heard_loss(logits, mix, early, cepstral_weight=cepstral_weight, late_weight=late_weight,
                                 judged=judged)[0].item()
                for name, logits in (("true", true), ("pass all", torch.full_like(true, 8.0)),
                                     ("six frames late", torch.roll(true, 6, dims=1)))
            }
            self.assertEqual(min(losses, key=losses.get), "true", (cepstral_weight, late_weight, judged, losses))
            if not judged:
                excess[late_weight] = losses["pass all"] - losses["true"]
        # Leaving the tails at full level costs more once the reverberation-only bins weigh more.
        self.assertGreater(excess[2.0], 1.5 * excess[0.0])

    def test_judged_snr_takes_the_least_squares_gain(self):
        """The judged SNR is the SNR after the gain that best fits the output to the early part: a plain
        change of level leaves it as it was, and it equals the closed form of that fit."""
        from gain_path import scaled_snr_db

        rng = np.random.default_rng(5)
        e = rng.random((2, 30, 334)) ** 3
        y = e * rng.uniform(0.3, 1.0, e.shape) + 0.05 * rng.random(e.shape)
        a = (e * y).sum(axis=(1, 2)) / (y * y).sum(axis=(1, 2))
        expected = 10 * np.log10((e**2).sum(axis=(1, 2)) / ((e - a[:, None, None] * y) ** 2).sum(axis=(1, 2)))
        for scale in (1.0, 0.01, 30.0):
            got = scaled_snr_db(torch.from_numpy(scale * y), torch.from_numpy(e)).numpy()
            np.testing.assert_allclose(got, expected, rtol=1e-6)

    def test_late_only_bins_are_those_whose_early_part_is_10_db_under_the_rest(self):
        from gain_path import late_only

        mixture = torch.ones(4)
        early = torch.tensor([0.0, 0.28, 0.33, 0.9])  # early-to-rest ratios -inf, -10.7, -9.1, +6.3 dB
        self.assertEqual(late_only(mixture, early).tolist(), [True, True, False, False])

    def test_cepstrum_is_the_real_cepstrum_of_the_low_bins(self):
        """The cepstral term's coefficients are those of the inverse FFT of the log spectrum taken as a
        whole spectrum up to half the rate (as the benchmark's cepstral distance computes them)."""
        from gain_path import _CEPSTRUM

        log_spectrum = np.random.default_rng(4).normal(size=_CEPSTRUM.shape[0])
        symmetric = np.concatenate([log_spectrum, log_spectrum[-2:0:-1]])
        expected = np.fft.ifft(symmetric).real[: _CEPSTRUM.shape[1]]
        got = (torch.from_numpy(log_spectrum.astype(np.float32)) @ _CEPSTRUM).numpy()
        np.testing.assert_allclose(got, expected, atol=1e-6)

    def test_held_out_campaigns_are_kept_from_training(self):
        """Every held-out campaign names a campaign of the data (a misspelt one would silently train on it);
        no training response comes from a held-out campaign, from a space such a campaign measured (under
        any folder), from the earlier held-out spaces or the present set; each class keeps held-out and
        training spaces; and the benchmark's measured-rooms set plays only held-out campaigns, each class in
        equal part, every held-out space, and one ear of a dummy head."""
        import rooms

        sys.path.insert(0, os.path.join(HERE, "..", "bench", "quality"))
        import run_quality

        responses = rooms.responses(data.DATA_DIR)
        campaigns = {rooms.campaign_of(rel) for _, _, _, rel in responses}
        self.assertEqual(set(rooms.HELD_OUT_CAMPAIGNS) - campaigns, set())
        self.assertEqual(set(rooms.SPACE_SET_SPACES) - {space for _, _, space, _ in responses}, set())
        held = rooms.held_out_spaces(data.DATA_DIR)
        train, _ = data.rir_split()
        trained = {(f, c) for f, c in train}
        train_spaces = set()
        for f, c, space, rel in responses:
            if (f, c) in trained:
                train_spaces.add(space)
                self.assertNotIn(rooms.campaign_of(rel), rooms.HELD_OUT_CAMPAIGNS, rel)
                self.assertNotIn(space, held, rel)
                self.assertNotIn(space, rooms.SPACE_SET_SPACES, rel)
                self.assertNotIn(rel, rooms.PRESENT_SET_RIRS)
        spaces = {space for _, _, space, _ in responses}
        self.assertTrue(0.2 <= len(held) / len(spaces) <= 0.35, (len(held), len(spaces)))
        for cls in rooms.CLASSES:
            self.assertGreaterEqual(sum(1 for s in held if held[s] == cls), 3, cls)
            self.assertGreaterEqual(sum(1 for s in train_spaces if rooms.class_of(s, data.DATA_DIR) == cls), 5, cls)
        chosen = run_quality.measured_rooms(60)
        self.assertTrue(all(c["campaign"] in rooms.HELD_OUT_CAMPAIGNS for c in chosen))
        self.assertEqual(sorted(c["class"] for c in chosen), sorted(list(rooms.CLASSES) * 20))
        self.assertEqual({c["space"] for c in chosen}, set(held))
        self.assertGreaterEqual(sum(c["campaign"] in rooms.DUMMY_HEAD_CAMPAIGNS for c in chosen), 4)

    def test_training_set_draws_like_the_measured_set_from_training_rooms_and_speakers(self):
        """The benchmark's training set (its fit gauge) plays only responses that training uses and speaks
        only training speakers of the corpora the held-out sets speak, with the measured-rooms set's class
        rotation and AN4 rounds; so its share of the gap beside the held-out share shows how well the
        network fits what it learnt from."""
        import rooms

        sys.path.insert(0, os.path.join(HERE, "..", "bench", "quality"))
        import run_quality

        train, _ = data.rir_split()
        chosen = run_quality.training_rooms(60)
        self.assertTrue(all((c["file"], c["channel"]) in set(train) for c in chosen))
        self.assertTrue(all(c["campaign"] not in rooms.HELD_OUT_CAMPAIGNS for c in chosen))
        self.assertEqual([c["class"] for c in chosen], [c["class"] for c in run_quality.measured_rooms(60)])
        self.assertEqual(sum(run_quality.band_limited_turn("training", i) for i in range(60)),
                         sum(run_quality.band_limited_turn("measured", i) for i in range(60)))
        speakers = {data.speaker_of(f) for f in run_quality.speech_files("training")}
        held = {data.speaker_of(f) for f in run_quality.speech_files("measured")}
        self.assertEqual(speakers & held, set())
        self.assertEqual({c for c, _ in speakers}, {c for c, _ in held})
        self.assertTrue(any(c == "an4" for c, _ in speakers))

    def test_benchmark_alignment_removes_the_lag_either_way(self):
        """The benchmark lines a system's output up with its input before measuring: a delayed or early
        copy comes back in place, with its lag."""
        sys.path.insert(0, os.path.join(HERE, "..", "bench", "quality"))
        import run_quality

        x = np.random.default_rng(8).standard_normal(8000)
        for lag in (0, 5, 683, -37):
            with self.subTest(lag=lag):
                y = np.concatenate([np.zeros(lag), 0.5 * x])[: len(x)] if lag >= 0 else np.pad(x[-lag:], (0, -lag))
                aligned, found = run_quality.align(y, x)
                self.assertEqual(found, lag)
                self.assertEqual(len(aligned), len(x))
                inner = slice(max(0, -lag), len(x) - max(0, lag))
                np.testing.assert_allclose(aligned[inner], (0.5 if lag >= 0 else 1.0) * x[inner], atol=1e-9)

    def test_balanced_draws_give_each_class_an_equal_share(self):
        """With --balanced the measured responses are drawn by class, then space: each class about a third
        of the draws, although the training responses are not spread so evenly over the classes."""
        import rooms

        train, _ = data.rir_split()
        maker = data.MixtureMaker(tiny_speech(), train, frames=4, balanced=True)
        cls = {(f, c): rooms.class_of(space, data.DATA_DIR) for f, c, space, _ in rooms.responses(data.DATA_DIR)}
        load, data.load_rir = data.load_rir, lambda f, c, fs: (f, c)
        try:
            rng = np.random.default_rng(2)
            maker.p_colour_measured = 0.0
            drawn = [cls[maker.measured(rng, 48000)] for _ in range(3000)]
        finally:
            data.load_rir = load
        for c in rooms.CLASSES:
            self.assertAlmostEqual(drawn.count(c) / len(drawn), 1 / 3, delta=0.04, msg=c)
        plain = [cls[r] for r in train]
        self.assertGreater(max(abs(plain.count(c) / len(plain) - 1 / 3) for c in rooms.CLASSES), 0.1)

    def test_faulty_responses_are_exactly_those_whose_treble_comes_late(self):
        """The responses left out as no room response are the files (every channel) whose treble arrives
        more than 20 ms after the main peak, and no other file."""
        import rooms

        late = {rel for f, c, _, rel in rooms.responses(data.DATA_DIR, include_faulty=True)
                if data.treble_delay_ms(data.load_rir(f, c, 48000), 48000) > 20.0}
        self.assertEqual(late, set(rooms.FAULTY_RESPONSES))
        kept = {rel for _, _, _, rel in rooms.responses(data.DATA_DIR)}
        self.assertEqual(kept & set(rooms.FAULTY_RESPONSES), set())

    def test_model_matches_frame_by_frame_reference(self):
        """The batched model equals a frame-by-frame ring-buffer version built from the literals."""
        from reference_stream import StreamingNetwork

        model = make_model(13)
        x = np.random.default_rng(1).uniform(0.0, 1.5, (20, 256)).astype(np.float32)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "w.txt")
            write_weights(model, path)
            reference = StreamingNetwork(path)
        with torch.no_grad():
            y = model(torch.from_numpy(x[None]))[0].numpy()
        r = np.stack([reference.step(frame) for frame in x])
        self.assertLess(np.abs(y - r).max(), 1e-4)

    def test_literals_round_trip(self):
        model = make_model(11)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "w.txt")
            write_weights(model, path)
            back = load_weights(path)
        x = torch.rand(1, 30, 256) * 2
        self.assertTrue(torch.equal(model(x), back(x)))


if __name__ == "__main__":
    if len(tiny_speech()) < 3:
        print("training data not found under", data.DATA_DIR)
        sys.exit(SKIP)
    result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
