// Debian's Chromium (through playwright-core) and Firefox ESR (started
// directly: the demo page reports back on its own), each with a fresh profile
// and everything that would reach beyond this machine turned off.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const chromiumBinary = ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find(existsSync);

// Any request for a name or a non-loopback URL goes nowhere: no resolver is
// asked and the proxy is a closed local port.
const deadProxy = '127.0.0.1:9';

// Chromium hides its host addresses behind .local names by default; the tests
// turn that off unless `hideAddresses` asks for the default.
export async function openChromium({ hideAddresses = false } = {}) {
	const profile = mkdtempSync(path.join(tmpdir(), 'pravik-chromium-'));
	// Playwright's own list is replaced by this one, so it repeats the features
	// that phone home.
	const disabled = [
		...(hideAddresses ? [] : ['WebRtcHideLocalIpsWithMdns']),
		'OptimizationHints', 'NetworkTimeServiceQuerying', 'AimEnabled', 'PreconnectToSearch',
		'MediaRouter', 'DialMediaRouteProvider', 'Translate', 'AutofillServerCommunication',
		'CertificateTransparencyComponentUpdater',
	];
	const context = await chromium.launchPersistentContext(profile, {
		executablePath: chromiumBinary,
		headless: false, // the flag below asks for the new headless mode itself
		viewport: { width: 720, height: 560 },
		args: [
			'--headless=new',
			'--no-sandbox',
			'--disable-gpu',
			`--disable-features=${disabled.join(',')}`,
			'--disable-background-networking',
			'--disable-component-update',
			'--disable-domain-reliability',
			'--disable-sync',
			'--no-pings',
			'--no-first-run',
			'--autoplay-policy=no-user-gesture-required',
			`--proxy-server=${deadProxy}`,
			'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
		],
	});
	return {
		context,
		async page(url) {
			const page = context.pages().find((p) => p.url() === 'about:blank') || (await context.newPage());
			// Not until "load": the video element holds that back until a track
			// plays, and the tests read how far the page got from the host.
			await page.goto(url, { waitUntil: 'domcontentloaded' });
			return page;
		},
		async close() {
			await context.close();
			rmSync(profile, { recursive: true, force: true });
		},
	};
}

const firefoxPrefs = {
	'media.peerconnection.ice.obfuscate_host_addresses': false,
	'media.autoplay.default': 0,
	'media.autoplay.blocking_policy': 0,
	'browser.shell.checkDefaultBrowser': false,
	'browser.startup.homepage_override.mstone': 'ignore',
	'startup.homepage_welcome_url': '',
	'browser.aboutwelcome.enabled': false,
	'browser.sessionstore.resume_from_crash': false,
	'browser.tabs.warnOnClose': false,
	'datareporting.policy.dataSubmissionEnabled': false,
	'datareporting.healthreport.uploadEnabled': false,
	'toolkit.telemetry.enabled': false,
	'app.update.enabled': false,
	'app.normandy.enabled': false,
	'extensions.update.enabled': false,
	'browser.safebrowsing.malware.enabled': false,
	'browser.safebrowsing.phishing.enabled': false,
	'browser.safebrowsing.downloads.enabled': false,
	'browser.newtabpage.enabled': false,
	'network.proxy.type': 1,
	'network.proxy.http': '127.0.0.1',
	'network.proxy.http_port': 9,
	'network.proxy.ssl': '127.0.0.1',
	'network.proxy.ssl_port': 9,
	'network.proxy.no_proxies_on': '127.0.0.1',
	'network.dns.disablePrefetch': true,
	'network.predictor.enabled': false,
	'network.captive-portal-service.enabled': false,
	'network.connectivity-service.enabled': false,
	'network.trr.mode': 5,
	// Background services resolve their own names whatever the proxy says.
	'network.dns.disabled': true,
};

export function openFirefox(url) {
	const profile = mkdtempSync(path.join(tmpdir(), 'pravik-firefox-'));
	const userJs = Object.entries(firefoxPrefs)
		.map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`)
		.join('\n');
	writeFileSync(path.join(profile, 'user.js'), userJs + '\n');
	const child = spawn('firefox-esr', ['--headless', '--no-remote', '--profile', profile, url], {
		stdio: 'ignore',
		detached: true, // its own process group, so its content processes end with it
		env: { ...process.env, MOZ_HEADLESS: '1' },
	});
	const exited = once(child, 'exit');
	return {
		async close() {
			const group = -child.pid;
			try { process.kill(group, 'SIGTERM'); } catch {}
			const timer = setTimeout(() => { try { process.kill(group, 'SIGKILL'); } catch {} }, 10_000);
			if (child.exitCode === null && child.signalCode === null) await exited;
			clearTimeout(timer);
			rmSync(profile, { recursive: true, force: true });
		},
	};
}
