// Starts the demo host and reads what it knows through GET /status.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const demoBinary = process.env.PRAVIK_DEMO || path.join(repo, 'build-demo/demo/pravik-demo');
export const artifacts = process.env.PRAVIK_ARTIFACTS || path.join(repo, 'build-demo/artifacts');

// Generous: a loaded two-core machine may be slow to start a browser.
export const patience = 90_000;

export class Demo {
	static async start(...flags) {
		if (!existsSync(demoBinary)) throw new Error(`no demo binary at ${demoBinary}: build it first`);
		const demo = new Demo(spawn(demoBinary, ['--port', '0', ...flags], { stdio: ['ignore', 'pipe', 'pipe'] }));
		demo.url = await demo.#waitForUrl();
		return demo;
	}

	constructor(child) {
		this.child = child;
		this.log = '';
		this.exited = once(child, 'exit');
		child.stdout.setEncoding('utf8').on('data', (text) => { this.log += text; });
		child.stderr.setEncoding('utf8').on('data', (text) => { this.log += text; });
	}

	async #waitForUrl() {
		const deadline = Date.now() + patience;
		for (;;) {
			const match = this.log.match(/open (http:\/\/127\.0\.0\.1:\d+\/)/);
			if (match) return match[1];
			if (this.child.exitCode !== null) throw new Error(`the demo exited early:\n${this.log}`);
			if (Date.now() > deadline) throw new Error(`the demo printed no address:\n${this.log}`);
			await sleep(100);
		}
	}

	async status() {
		const res = await fetch(this.url + 'status');
		return res.json();
	}

	// Polls /status until check(status) returns a truthy value, which it returns.
	async waitFor(what, check, timeout = patience) {
		const deadline = Date.now() + timeout;
		let last = null;
		for (;;) {
			last = await this.status();
			const result = check(last);
			if (result) return result;
			if (Date.now() > deadline) {
				throw new Error(`gave up waiting for ${what}\nlast status: ${JSON.stringify(last, null, 1)}\ndemo log:\n${this.log}`);
			}
			await sleep(500);
		}
	}

	async stop() {
		if (this.child.exitCode === null && this.child.signalCode === null) {
			this.child.kill('SIGTERM');
			const timer = setTimeout(() => this.child.kill('SIGKILL'), 15_000);
			await this.exited;
			clearTimeout(timer);
		}
		return this.child.exitCode;
	}
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
