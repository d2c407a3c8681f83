// The demo host against real browsers: each test starts its own demo, lets a
// browser open the demo's page, and reads what the page measured with
// getStats() back from the demo's /status.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { test } from 'node:test';

import { openChromium, openFirefox } from './support/browsers.mjs';
import { Demo, artifacts, demoBinary, sleep } from './support/demo.mjs';

const width = 640;
const height = 360;
const enoughFrames = 60;

// The colour description the browser attached to the decoded picture: it
// comes from the colour-space RTP header extension (VP8 carries none, and VP9
// has no transfer characteristics in its bitstream).
const colourSpaces = {
	sdr: { primaries: 'bt709', transfer: 'iec61966-2-1', matrix: 'bt709', fullRange: false },
	hdr: { primaries: 'bt2020', transfer: 'pq', matrix: 'bt2020-ncl', fullRange: false },
};

const viewer = (status, id) => status.viewers.find((v) => v.id === id);

// The page's playback texts, in the order received, as consecutive JSON records.
function playbackInOrder(page, atLeast) {
	const texts = page?.playback ?? [];
	if (texts.length < atLeast) return false;
	const records = texts.map((t) => JSON.parse(t));
	return records.every((r, i) => i === 0 || (r.seq === records[i - 1].seq + 1 && r.frame > records[i - 1].frame));
}

// What a viewer decoding the stream reports; null until it has all of it.
function describe(v) {
	const { video, audio, playbackCount, pair } = v.page;
	return `viewer ${v.id}: ${video.mimeType} ${video.frameWidth}x${video.frameHeight}, ` +
		`${video.framesDecoded} frames decoded (${video.keyFramesDecoded} key), ` +
		`${audio.packetsReceived} audio packets, ${audio.totalSamplesReceived ?? '-'} samples, ` +
		`${playbackCount} playback texts, via ${pair?.local?.address} -> ${pair?.remote?.address || pair?.remote?.type}`;
}

function decoding(v, codec) {
	const page = v?.page;
	const video = page?.video;
	const audio = page?.audio;
	if (!video || video.framesDecoded < enoughFrames) return null;
	if (video.mimeType !== `video/${codec}`) return null;
	if (!audio || !(audio.packetsReceived > 0)) return null;
	if (!playbackInOrder(page, 3)) return null;
	return v;
}

// One key-frame event per request: the library's events for a viewer are at
// most the PLIs and FIRs its browser counted sending (read once the page's
// figures have caught up with the events).
function oneEventPerRequest(v) {
	const video = v?.page?.video;
	if (!video || !(v.keyFrameRequests >= 1)) return false;
	return v.keyFrameRequests <= (video.pliCount ?? 0) + (video.firCount ?? 0) && v;
}

async function withDemo(flags, body) {
	const demo = await Demo.start(...flags);
	try {
		await body(demo);
	} catch (e) {
		await demo.stop();
		throw e;
	}
	assert.equal(await demo.stop(), 0, `the demo did not stop cleanly:\n${demo.log}`);
}

test('Chromium decodes VP8, the tone and the playback texts; two viewers, one leaves, the other hangs up', { timeout: 240_000 }, async (t) => {
	await withDemo([], async (demo) => {
		const chromium = await openChromium();
		try {
			const first = await chromium.page(demo.url);
			const second = await chromium.page(demo.url);

			const status = await demo.waitFor('both viewers decoding VP8', (s) =>
				[1, 2].every((id) => decoding(viewer(s, id), 'VP8')) && s);
			for (const id of [1, 2]) {
				t.diagnostic(describe(viewer(status, id)));
				const { video, audio } = viewer(status, id).page;
				assert.equal(video.frameWidth, width);
				assert.equal(video.frameHeight, height);
				assert.ok(audio.totalSamplesReceived > 0, 'audio samples decoded');
				assert.ok(audio.totalSamplesReceived > audio.concealedSamples, 'more decoded than concealed');
			}
			assert.equal(status.stream.codec, 'VP8');
			assert.deepEqual(viewer(status, 1).page.colorSpace, colourSpaces.sdr);

			mkdirSync(artifacts, { recursive: true });
			await first.screenshot({ path: path.join(artifacts, 'chromium.png') });

			// Leaving: the page says bye, the demo deletes that connection only.
			const before = viewer(status, 1).page.video.framesDecoded;
			await second.close({ runBeforeUnload: true });
			const after = await demo.waitFor('viewer 2 closed', (s) => viewer(s, 2).state === 'closed' && s);
			assert.equal(viewer(after, 2).closedReason, 'page closed');
			await demo.waitFor('viewer 1 still decoding', (s) =>
				viewer(s, 1).state === 'connected' && viewer(s, 1).page.video.framesDecoded > before + 30);
			assert.match(demo.log, /viewer 2: connection deleted \(page closed\)/);

			// Hanging up while the page stays: no goodbye comes, so the demo
			// learns it only from the library's one "failed" event.
			await first.evaluate(() => page.pc.close());
			const ended = await demo.waitFor('viewer 1 ended by the library\'s event', (s) =>
				viewer(s, 1).state === 'closed' && s);
			assert.equal(viewer(ended, 1).closedReason, 'failed');
			assert.equal(demo.log.match(/ viewer 1: failed$/gm)?.length, 1, `one "failed" event:\n${demo.log}`);
			assert.match(demo.log, /viewer 1: connection deleted \(failed\)/);
			t.diagnostic(demo.log.split('\n').filter((l) => /: (failed|connection deleted)/.test(l)).join(' | '));
		} finally {
			await chromium.close();
		}
	});
});

// Chromium's default: its host candidates name .local addresses, which the
// library takes without looking them up; the pair comes from Chromium's checks.
test('Chromium connects with its addresses hidden behind .local names', { timeout: 240_000 }, async (t) => {
	await withDemo([], async (demo) => {
		const chromium = await openChromium({ hideAddresses: true });
		const sent = [];
		chromium.context.on('request', (request) => {
			if (request.method() === 'POST' && new URL(request.url()).pathname === '/candidate')
				sent.push(new URLSearchParams(request.postData() ?? '').get('candidate'));
		});
		try {
			await chromium.page(demo.url);
			const v = await demo.waitFor('a viewer decoding VP8', (s) => decoding(viewer(s, 1), 'VP8'));
			t.diagnostic(describe(v));
			t.diagnostic(`candidates from Chromium: ${sent.join(' | ')}`);
			// candidate:<foundation> <component> <transport> <priority> <address> ...
			const hosts = sent.filter((c) => / typ host/.test(c)).map((c) => c.split(' ')[4]);
			assert.ok(hosts.length > 0, 'Chromium sent host candidates');
			for (const address of hosts) assert.match(address, /\.local$/);
			assert.doesNotMatch(demo.log, /candidate refused/);
		} finally {
			await chromium.close();
		}
	});
});

test('Chromium decodes VP9 profile 2 at 10 bits in HDR mode', { timeout: 240_000 }, async (t) => {
	await withDemo(['--hdr'], async (demo) => {
		const chromium = await openChromium();
		try {
			await chromium.page(demo.url);
			const v = await demo.waitFor('a viewer decoding VP9', (s) => decoding(viewer(s, 1), 'VP9'));
			t.diagnostic(describe(v));
			const { video, audio } = v.page;
			assert.match(video.sdpFmtpLine, /(^|;)profile-id=2(;|$)/);
			assert.equal(video.frameWidth, width);
			assert.equal(video.frameHeight, height);
			assert.ok(audio.totalSamplesReceived > 0, 'audio samples decoded');
			assert.deepEqual(v.page.colorSpace, colourSpaces.hdr);
		} finally {
			await chromium.close();
		}
	});
});

test('a withheld key frame is recovered through the browser\'s PLI', { timeout: 240_000 }, async (t) => {
	await withDemo(['--withhold-first-keyframe'], async (demo) => {
		const chromium = await openChromium();
		try {
			await chromium.page(demo.url);
			const v = await demo.waitFor('a viewer decoding after its key-frame request', (s) =>
				decoding(viewer(s, 1), 'VP8'));
			t.diagnostic(describe(v));
			t.diagnostic(`${v.framesSentBeforeKeyFrameRequest} delta frames before the request, ` +
				`key frame ${v.keyFrameDelayFrames} frames after it, ${v.page.video.pliCount} PLI`);
			assert.ok(v.keyFrameRequests >= 1, 'the library raised the key-frame event');
			assert.ok(v.framesSentBeforeKeyFrameRequest >= 1, 'delta frames went first');
			assert.equal(v.firstFrameAfterKeyFrameRequest, 'key');
			// Counted in frames, not time: the forced key frame is the next one
			// encoded (or the one after, if the request came mid-encode), well
			// before the encoder's own key frame every 300 frames.
			assert.ok(v.keyFrameDelayFrames >= 1 && v.keyFrameDelayFrames <= 2, `key frame ${v.keyFrameDelayFrames} frames after the request`);
			assert.ok(v.page.video.pliCount >= 1, 'the browser sent a PLI');
			assert.ok(v.page.video.keyFramesDecoded >= 1);
			assert.match(demo.log, /viewer 1: asked for a key frame/);
			await demo.waitFor('no more key-frame events than PLIs and FIRs sent', (s) =>
				oneEventPerRequest(viewer(s, 1)));
		} finally {
			await chromium.close();
		}
	});
});

test('Firefox ESR', { timeout: 300_000 }, async (t) => {
	await t.test('decodes VP8, receives the tone and the playback texts', async (t) => {
		await withDemo([], async (demo) => {
			const firefox = openFirefox(demo.url);
			try {
				const v = await demo.waitFor('Firefox decoding VP8', (s) => decoding(viewer(s, 1), 'VP8'));
				t.diagnostic(describe(v));
				assert.equal(v.page.video.frameWidth, width);
				assert.equal(v.page.video.frameHeight, height);
			} finally {
				await firefox.close();
			}
		});
	});

	// Firefox sends its RTCP from the SSRC it announces in its receive-only
	// sections, which names the video track a second time.
	await t.test('recovers a withheld key frame with one event per PLI', async (t) => {
		await withDemo(['--withhold-first-keyframe'], async (demo) => {
			const firefox = openFirefox(demo.url);
			try {
				const v = await demo.waitFor('Firefox decoding after its key-frame request', (s) =>
					decoding(viewer(s, 1), 'VP8'));
				t.diagnostic(describe(v));
				assert.equal(v.firstFrameAfterKeyFrameRequest, 'key');
				const counted = await demo.waitFor('no more key-frame events than PLIs and FIRs sent', (s) =>
					oneEventPerRequest(viewer(s, 1)));
				t.diagnostic(`${counted.keyFrameRequests} key-frame events, ${counted.page.video.pliCount} PLI, ` +
					`${counted.page.video.firCount} FIR`);
			} finally {
				await firefox.close();
			}
		});
	});

	await t.test('is refused in HDR mode and the page shows why', async () => {
		await withDemo(['--hdr'], async (demo) => {
			const firefox = openFirefox(demo.url);
			try {
				const v = await demo.waitFor('the page showing the refusal', (s) =>
					viewer(s, 1)?.page?.errorShown && viewer(s, 1));
				assert.equal(v.error, 'hdr-unavailable');
				assert.equal(v.state, 'refused');
				assert.match(v.page.errorShown, /hdr-unavailable/);
				assert.match(demo.log, /viewer 1: cannot answer the offer: hdr-unavailable/);
			} finally {
				await firefox.close();
			}
		});
	});
});

// A page that sends tracks of its own offers send-receive sections that name
// its streams, SSRC groups and track ids; the answer must name only ours.
test('a page sending tracks of its own takes the answer and decodes', { timeout: 300_000 }, async (t) => {
	// Each opens the page, runs `look` and closes the browser whatever happens.
	const browsers = {
		Chromium: async (url, look) => {
			const chromium = await openChromium();
			try {
				await chromium.page(url);
				await look();
			} finally {
				await chromium.close();
			}
		},
		'Firefox ESR': async (url, look) => {
			const firefox = openFirefox(url);
			try {
				await look();
			} finally {
				await firefox.close();
			}
		},
	};
	for (const [name, visit] of Object.entries(browsers)) {
		await t.test(name, async (t) => {
			await withDemo([], (demo) => visit(demo.url + '?send', async () => {
				const v = await demo.waitFor(`${name} decoding VP8 or showing an error`, (s) => {
					const v = viewer(s, 1);
					return v?.page?.error ? v : decoding(v, 'VP8');
				});
				assert.equal(v.page.error, '', `the page failed: ${v.page.error}`);
				t.diagnostic(describe(v));
				assert.equal(v.page.tracksSent, 2, 'the page sends a video and an audio track');
			}));
		});
	}
});

// Both a foreign listener and a second demo: the demo must not share a port.
test('the demo refuses a port that is in use', { timeout: 60_000 }, async (t) => {
	const blockers = {
		'another program': async () => {
			const server = createServer().listen(0, '127.0.0.1');
			await once(server, 'listening');
			return { port: server.address().port, release: async () => server.close() };
		},
		'another demo': async () => {
			const demo = await Demo.start();
			return { port: Number(new URL(demo.url).port), release: () => demo.stop() };
		},
	};
	for (const [holder, block] of Object.entries(blockers)) {
		await t.test(holder, async () => {
			const { port, release } = await block();
			try {
				const demo = new Demo(spawn(demoBinary, ['--port', String(port)]));
				const exit = await Promise.race([demo.exited, sleep(15_000).then(() => null)]);
				if (!exit) {
					await demo.stop();
					assert.fail(`the demo started on a port in use:\n${demo.log}`);
				}
				assert.notEqual(exit[0], 0, demo.log);
				assert.match(demo.log, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${port}: the port is already in use`));
			} finally {
				await release();
			}
		});
	}
});
