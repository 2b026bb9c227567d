// Boots one PSP module (.elf, .prx or EBOOT.PBP) in PPSSPP inside headless
// Chromium, presses buttons at the frames asked for or once the program waits
// for them, runs exactly the frames asked for, and leaves in the output folder
// the screen as a PNG (screen.png), the screen as text decoded against the
// module's 8x8 font (screen.txt) and the emulator's log (emulator.log). It
// fails where the device would: on a module whose imports the emulator could
// not resolve, and on a press that the program could not have seen.
//
// The page and the emulator's files are served from 127.0.0.1 by this
// process; the emulator's threads need the cross-origin isolation headers.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// The core's options that every boot gets unless one is given. The
// interpreter, not the IR JIT: the JIT dies in the loader on most boots. The
// 32 MiB model of the first PSP, the smallest: with the 64 MiB one a small
// plain ELF died in the loader on every boot.
const DEFAULT_CORE_OPTIONS = {
    ppsspp_cpu_core: 'Interpreter',
    ppsspp_psp_model: 'psp_1000',
    ppsspp_cropto16x9: 'disabled',
    ppsspp_enable_upnp: 'disabled',
};

// simulate_input's button numbers.
const BUTTONS = {
    cross: 0, square: 1, select: 2, start: 3, up: 4, down: 5, left: 6, right: 7,
    circle: 8, triangle: 9, l: 10, r: 11,
};
const HOLD_FRAMES = 6;
const RETRIES = 3;

const SCREEN_ROWS = 34;
const CELL = 8;  // a glyph's rows, and its columns at most

// What a boot that died in the loader leaves in the log: the emulator's own
// code trapped. (A network worker may abort, harmlessly: that shows as
// "Aborted()".)
const LOADER_DEATH = /memory access out of bounds|unreachable executed/;
// What the emulator says when the file is no module it can load; and what it
// says of a module it loads, without which the file was none either.
const REJECTED = /\[BOOT\] Not a PSP game|\[BOOT\] Failed to load executable|File corrupt|CPU_Init didn't recognize/;
const MODULE_NAMED = /\[LOADER\] Module .+: [0-9a-f]{8}/;
// What the emulator's loader lets pass and the device's refuses: an import
// whose library it could not link, or whose NID the library does not export,
// and a module record, stub table or relocation that it could not read.
const UNRESOLVED = /(?:Function|Variable) \((\w+),([0-9a-f]{8})\) unresolved|Unknown syscall from known HLE module '(\w+)': 0x([0-9a-f]{8})/;
const LOAD_FAILURE = /Bad module info address|Garbage libstub address|Crazy nidData address|Bad relocation list address|UNKNOWN RELOCATION|unexpected relocation type/;

// The debug screen's font inside a module, by its symbol, and how far apart
// the glyphs stand: the project's own, and the SDK's. A module without a
// symbol table (a PRX) is read for the project's font by the copyright line
// that stands before its glyphs.
const FONT_SYMBOLS = { debugScreenFont: 8, msx: 7 };
const FONT_SIZE = 256 * 8;
const FONT_COPYRIGHT = 'Copyright 1989 Dale Schumacher.\0';

// ---------------------------------------------------------------------------
// Arguments.

const USAGE = `usage: boot-psp.sh MODULE OUTPUT-FOLDER [options]
  --option KEY=VALUE   a core option, e.g. ppsspp_locked_cpu_speed=222MHz (repeatable)
  --press BUTTON@FRAME press BUTTON at frame FRAME, held ${HOLD_FRAMES} frames (repeatable);
                       BUTTON: cross circle square triangle start select up down left right l r
  --press BUTTON@ready press BUTTON once the log shows the first controller read after the last print
  --frames N           run exactly N frames, then stop (default 300)
  --until TEXT         stop as soon as a log line holds TEXT
  --time-limit SECONDS give up on a boot after SECONDS (default 90), keeping its last screenshot
  --font FILE          the 8x8 font that screen.txt is decoded with (default: font.bin beside MODULE,
                       else the font inside MODULE)
  --cell-width N       the glyphs stand N pixels apart, of which their N leftmost columns are read
                       (default 8; 7 for the SDK's font taken from the module)
exit status: 0 done, 1 bad use or the emulator cannot start, 2 the boot died in the loader
(after 3 retries), 3 the time limit was reached, 4 the file is no module (by its bytes, before the
boot) or the emulator did not load it as one, 5 the device would refuse the module (an import not
resolved), 6 a press the program could not see, 7 the run ended before the module started (too few
frames, or an --until line that came first: the emulator names a module at about frame 6)`;

function fail(message, status = 1) {
    process.stderr.write('boot-psp: ' + message + '\n');
    process.exit(status);
}

function parseArguments(argv) {
    const settings = {
        checkOnly: false, ppsspp: null, module: null, output: null, font: null, cellWidth: null, until: null,
        frames: 300, timeLimit: 90, coreOptions: { ...DEFAULT_CORE_OPTIONS }, presses: [],
    };
    const positional = [];
    for (let i = 0; i < argv.length; i++) {
        const argument = argv[i];
        if (!argument.startsWith('--')) { positional.push(argument); continue; }
        // boot-psp.sh's own: check the arguments and the file, and stop.
        if (argument === '--check-arguments') { settings.checkOnly = true; continue; }
        const value = argv[++i];
        if (value === undefined) fail(argument + ' needs a value\n' + USAGE);
        if (argument === '--ppsspp') settings.ppsspp = value;
        else if (argument === '--option') addCoreOption(settings.coreOptions, value);
        else if (argument === '--press') settings.presses.push(parsePress(value));
        else if (argument === '--frames') settings.frames = parseCount(argument, value);
        else if (argument === '--until') settings.until = value;
        else if (argument === '--time-limit') settings.timeLimit = parseCount(argument, value);
        else if (argument === '--font') settings.font = value;
        else if (argument === '--cell-width') settings.cellWidth = parseCount(argument, value);
        else fail('unknown option ' + argument + '\n' + USAGE);
    }
    if (positional.length !== 2) fail('a module and an output folder are needed\n' + USAGE);
    [settings.module, settings.output] = positional;
    if (settings.ppsspp === null && !settings.checkOnly) fail('--ppsspp FOLDER (the unpacked emulator) is needed');
    if (settings.cellWidth > CELL) fail(`--cell-width takes at most ${CELL}`);
    for (const press of settings.presses) {
        if (press.frame !== 'ready' && press.frame >= settings.frames) {
            fail(`--press ${press.button}@${press.frame} comes after the last frame, ${settings.frames}`);
        }
    }
    return settings;
}

function addCoreOption(options, text) {
    const equals = text.indexOf('=');
    if (equals <= 0) fail('--option takes KEY=VALUE, not "' + text + '"');
    options[text.substring(0, equals)] = text.substring(equals + 1);
}

function parsePress(text) {
    const match = /^([a-z]+)@(\d+|ready)$/.exec(text);
    if (!match || !Object.hasOwn(BUTTONS, match[1])) fail('--press takes BUTTON@FRAME or BUTTON@ready, not "' + text + '"\n' + USAGE);
    return { button: match[1], frame: match[2] === 'ready' ? 'ready' : Number(match[2]) };
}

function parseCount(option, text) {
    if (!/^\d+$/.test(text) || Number(text) === 0) fail(option + ' takes a positive whole number, not "' + text + '"');
    return Number(text);
}

// ---------------------------------------------------------------------------
// The files the page needs, served from 127.0.0.1.

function listFiles(folder, prefix = '') {
    return fs.readdirSync(path.join(folder, prefix), { withFileTypes: true }).flatMap(entry => {
        const name = prefix ? prefix + '/' + entry.name : entry.name;
        return entry.isDirectory() ? listFiles(folder, name) : [name];
    });
}

function startServer(settings) {
    const assets = path.join(settings.ppsspp, 'assets');
    const routes = new Map([
        ['/', path.join(__dirname, 'page.html')],
        ['/ppsspp_libretro.js', path.join(settings.ppsspp, 'core', 'ppsspp_libretro.js')],
        ['/ppsspp_libretro.wasm', path.join(settings.ppsspp, 'core', 'ppsspp_libretro.wasm')],
        ['/module', settings.module],
    ]);
    const assetList = JSON.stringify(listFiles(assets));
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json' };
    const server = http.createServer((request, response) => {
        const url = request.url.split('?')[0];
        const headers = {
            'Cross-Origin-Opener-Policy': 'same-origin',
            'Cross-Origin-Embedder-Policy': 'require-corp',
            'Cross-Origin-Resource-Policy': 'same-origin',
            'Cache-Control': 'no-store',
        };
        if (url === '/assets.json') {
            response.writeHead(200, { ...headers, 'Content-Type': 'application/json' });
            response.end(assetList);
            return;
        }
        let file = routes.get(url) || '';
        if (url.startsWith('/assets/') && !url.includes('..')) file = path.join(assets, url.substring('/assets/'.length));
        fs.readFile(file, (error, bytes) => {
            if (error) {
                response.writeHead(404, headers);
                response.end();
                return;
            }
            response.writeHead(200, { ...headers, 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
            response.end(bytes);
        });
    });
    return new Promise((resolve, reject) => {
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

// ---------------------------------------------------------------------------
// The browser.

async function startBrowser(scratch) {
    const args = [
        '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
        '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
        '--user-data-dir=' + fs.mkdtempSync(path.join(scratch, 'chromium-')),
    ];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid() === 0) args.push('--no-sandbox');
    // The driver is required here, not above: the arguments are checked
    // before it is installed.
    const puppeteer = require('puppeteer-core');
    return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, protocolTimeout: 60000 });
}

// ---------------------------------------------------------------------------
// One boot.

function sleep(ms) {
    return new Promise(resolve => setTimeout(resolve, ms));
}

// Runs the module until the last frame, the awaited log line, a death in the
// loader, the emulator's refusal of the file or the time limit, whichever
// comes first. Returns how it ended, at which frame, the log, the presses
// with the frames they were made and let go at, the frame of the program's
// first controller read, and the screenshot (PNG bytes and RGBA pixels).
async function bootOnce(settings, url, scratch) {
    const browser = await startBrowser(scratch);
    // The page's lines and the browser's own reports, in the order they came.
    const run = {
        ending: null, frame: 0, log: [], linesSeen: 0, untilLine: null, presses: [], firstRead: null, png: null, image: null,
        message: '',
    };
    try {
        const page = await browser.newPage();
        page.on('console', message => run.log.push('[console] ' + message.text()));
        page.on('pageerror', error => run.log.push('[page] ' + error.message));
        try {
            await runModule(settings, url, page, run);
            await screenshot(page, run);
        } catch (error) {
            run.ending = 'error';
            run.message = error.message;
        }
        run.log.push(...await page.evaluate(from => logLines.slice(from), run.linesSeen).catch(() => []));
        return run;
    } finally {
        await browser.close().catch(() => {});
    }
}

async function runModule(settings, url, page, run) {
    const deadline = Date.now() + settings.timeLimit * 1000;
    await page.goto(url, { waitUntil: 'load' });
    await page.evaluate(config => bootModule(config), {
        moduleName: path.basename(settings.module),
        coreOptions: settings.coreOptions,
        presses: settings.presses.map(press => ({ name: press.button, button: BUTTONS[press.button], frame: press.frame })),
        holdFrames: HOLD_FRAMES,
        stopFrame: settings.frames,
    });
    while (run.ending === null) {
        const state = await page.evaluate(from => ({
            frame: calls.frameCount(), lines: logLines.slice(from), presses: plan.presses, firstRead: reads.first,
        }), run.linesSeen);
        run.frame = state.frame;
        run.linesSeen += state.lines.length;
        run.log.push(...state.lines);
        run.presses = state.presses;
        run.firstRead = state.firstRead;
        if (state.lines.some(line => LOADER_DEATH.test(line))) run.ending = 'died';
        else if (state.lines.some(line => REJECTED.test(line))) run.ending = 'rejected';
        else if (settings.until !== null && state.lines.some(line => line.includes(settings.until))) {
            run.ending = 'until';
            run.untilLine = run.log.length - state.lines.length + state.lines.findIndex(line => line.includes(settings.until));
        }
        else if (run.frame >= settings.frames) run.ending = 'frames';
        else if (Date.now() > deadline) run.ending = 'time';
        else await sleep(20);
    }
    if (run.firstRead !== null) run.log.push(`[boot-psp] the first controller read: frame ${run.firstRead}`);
    for (const press of run.presses) {
        run.log.push(`[boot-psp] ${press.name}@${press.frame}: pressed at frame ${press.pressedAt ?? '-'}, ` +
            `let go at frame ${press.releasedAt ?? '-'}`);
    }
    // Why the file is no module: the emulator's own words, or a log that
    // names no module.
    const refusal = run.log.find(line => REJECTED.test(line));
    // A run stopped at a line is judged by the lines up to it: those that
    // the same poll brought after it came after the stop, and how many there
    // are depends on how fast the emulator ran meanwhile.
    const seen = run.untilLine === null ? run.log : run.log.slice(0, run.untilLine + 1);
    if (run.ending === 'rejected') {
        run.message = refusal.substring(refusal.search(REJECTED)).replace(/[\s:]+$/, '');
    } else if ((run.ending === 'frames' || run.ending === 'until') && !seen.some(line => MODULE_NAMED.test(line))) {
        // The file is a module by its bytes: the run was too short to see
        // the emulator start it.
        run.ending = 'short';
    } else if (run.ending === 'frames' || run.ending === 'until') {
        const refusal = refusalOf(seen);
        const lost = lostPresses(run);
        if (refusal) [run.ending, run.message] = ['refused', refusal];
        else if (lost) [run.ending, run.message] = ['lost', lost];
    }
}

// What in the log the device's loader would refuse, or '' for nothing.
function refusalOf(log) {
    const imports = [];
    for (const line of log) {
        const match = UNRESOLVED.exec(line);
        if (match) imports.push(`${match[1] || match[3]} 0x${match[2] || match[4]}`);
    }
    if (imports.length > 0) return `imports not resolved (library NID): ${[...new Set(imports)].join(', ')}`;
    const failure = log.find(line => LOAD_FAILURE.test(line));
    return failure ? 'the loader logged "' + failure.replace(/^.*\[LOADER\] /, '') + '"' : '';
}

// The presses that the program could not see, or '' for none: let go before
// its first controller read, or, at "ready", never sent.
function lostPresses(run) {
    const lost = [];
    for (const press of run.presses) {
        if (press.pressedAt === null) {
            lost.push(`${press.name}@ready was never pressed: the log shows no controller read after the last print`);
        } else if (press.releasedAt !== null && run.firstRead !== null && press.releasedAt < run.firstRead) {
            lost.push(`${press.name}@${press.frame}, let go at frame ${press.releasedAt}, came before the program ` +
                `first read the controller, at frame ${run.firstRead}`);
        }
    }
    return lost.join('; ');
}

// The emulator's own screenshot, or the page's picture of the canvas when the
// emulator wrote none or one that does not decode.
async function screenshot(page, run) {
    const base64 = await page.evaluate(() => takeScreenshot()).catch(() => null);
    if (base64) {
        run.image = await page.evaluate(png => decodePng(png), base64).catch(() => null);
        if (run.image) {
            run.png = Buffer.from(base64, 'base64');
            return;
        }
    }
    process.stderr.write('boot-psp: the emulator gave no screenshot; the canvas is taken instead\n');
    const canvas = await page.$('#canvas');
    if (!canvas) return;
    run.png = Buffer.from(await canvas.screenshot({ type: 'png' }));
    run.image = await page.evaluate(png => decodePng(png), run.png.toString('base64'));
}

// ---------------------------------------------------------------------------
// The screen as text: each cell, 8 rows of `width` pixels, is read as lit or
// dark pixels and matched against as many of the font's glyphs' leftmost
// columns; printable ASCII is tried first, since several codes may share a
// picture (a blank cell is a space). A cell that matches no glyph shows as
// "?". The project's screen sets its glyphs 8 pixels apart; a debug screen
// that sets them closer overwrites each glyph's right edge with the next.

function screenText(image, font, width) {
    const pixels = Buffer.from(image.pixels, 'base64');
    const columnsRead = 0xFF << (CELL - width) & 0xFF;
    const order = [];
    for (let code = 32; code < 127; code++) order.push(code);
    for (let code = 0; code < 256; code++) if (code < 32 || code >= 127) order.push(code);
    const glyphs = order.map(code => [code, font.subarray(code * CELL, code * CELL + CELL).map(row => row & columnsRead)]);
    const rows = [];
    for (let row = 0; row < SCREEN_ROWS; row++) {
        let text = '';
        for (let column = 0; column < Math.floor(image.width / width); column++) {
            const cell = readCell(pixels, image.width, column * width, row * CELL, width);
            const glyph = glyphs.find(([, picture]) => picture.equals(cell));
            text += glyph === undefined ? '?' : String.fromCharCode(glyph[0]);
        }
        rows.push(text.replace(/ +$/, ''));
    }
    while (rows.length > 0 && rows[rows.length - 1] === '') rows.pop();
    return rows.map(row => row + '\n').join('');
}

// One byte a pixel row, bit 7 the leftmost pixel, as the font holds it.
function readCell(pixels, imageWidth, x, y, width) {
    const cell = Buffer.alloc(CELL);
    for (let dy = 0; dy < CELL; dy++) {
        for (let dx = 0; dx < width; dx++) {
            const at = ((y + dy) * imageWidth + x + dx) * 4;
            const lit = pixels[at] + pixels[at + 1] + pixels[at + 2] > 3 * 128;
            if (lit) cell[dy] |= 0x80 >> dx;
        }
    }
    return cell;
}

// ---------------------------------------------------------------------------
// The run.

async function main() {
    const settings = parseArguments(process.argv.slice(2));
    if (!fs.existsSync(settings.module) || !fs.statSync(settings.module).isFile()) fail('no module file at ' + settings.module);
    const notModule = whyNotAModule(fs.readFileSync(settings.module));
    if (notModule) fail(`${settings.module} is no module: ${notModule}`, 4);
    if (settings.checkOnly) process.exit(0);
    for (const file of ['core/ppsspp_libretro.js', 'core/ppsspp_libretro.wasm', 'assets']) {
        if (!fs.existsSync(path.join(settings.ppsspp, file))) fail('the emulator is not unpacked: no ' + path.join(settings.ppsspp, file));
    }
    fs.mkdirSync(settings.output, { recursive: true });
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'boot-psp-'));
    const server = await startServer(settings);
    const url = 'http://127.0.0.1:' + server.address().port + '/';
    let result = null;
    let startError = null;
    try {
        for (let attempt = 0; attempt <= RETRIES; attempt++) {
            if (attempt > 0) process.stderr.write(`boot-psp: the boot died in the loader; retry ${attempt} of ${RETRIES}\n`);
            result = await bootOnce(settings, url, scratch);
            if (result.ending !== 'died') break;
        }
    } catch (error) {
        startError = error;
    } finally {
        server.close();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
    if (startError) fail('the emulator could not be started: ' + startError.message);
    writeResults(settings, result);
    const log = path.join(settings.output, 'emulator.log');
    const endings = {
        error: [1, `the emulator could not be started: ${result.message}; see ${log}`],
        died: [2, `the boot died in the loader ${RETRIES + 1} times; see ${log}`],
        time: [3, `time limit of ${settings.timeLimit} s reached at frame ${result.frame}; the screen is that of then`],
        rejected: [4, `the emulator did not load ${settings.module} as a module (${result.message}); see ${log}`],
        refused: [5, `the device would refuse ${settings.module}: ${result.message}; see ${log}`],
        lost: [6, `warning: a press was lost: ${result.message}; see ${log}`],
        short: [7, `the run ended at frame ${result.frame}, before the emulator started the module; ` +
            `give it more frames or a later --until line (it names one at about frame 6); see ${log}`],
    };
    if (result.ending in endings) {
        const [status, message] = endings[result.ending];
        process.stderr.write('boot-psp: ' + message + '\n');
        process.exit(status);
    }
    process.stdout.write(`boot-psp: ${result.frame} frames run; the screen and the log are in ${path.resolve(settings.output)}\n`);
    process.exit(0);
}

function writeResults(settings, result) {
    fs.writeFileSync(path.join(settings.output, 'emulator.log'), result.log.join('\n') + '\n');
    for (const name of ['screen.png', 'screen.txt']) fs.rmSync(path.join(settings.output, name), { force: true });
    if (!result.png) {
        process.stderr.write('boot-psp: no screenshot could be taken\n');
        return;
    }
    fs.writeFileSync(path.join(settings.output, 'screen.png'), result.png);
    const { font, width, from } = screenFont(settings);
    if (font === null) {
        process.stderr.write(`boot-psp: no font: ${from}; screen.txt is not written\n`);
        return;
    }
    if (font.length !== FONT_SIZE) fail(`${from} is ${font.length} bytes, not 256 glyphs of 8`);
    fs.writeFileSync(path.join(settings.output, 'screen.txt'), screenText(result.image, font, settings.cellWidth ?? width));
}

// The font screen.txt is read with: the one named, font.bin beside the
// module, or the one inside the module.
function screenFont(settings) {
    const beside = path.join(path.dirname(settings.module), 'font.bin');
    const file = settings.font ?? (fs.existsSync(beside) ? beside : null);
    if (file !== null) {
        return fs.existsSync(file) ? { font: fs.readFileSync(file), width: CELL, from: file } : { font: null, from: 'no ' + file };
    }
    const found = fontInModule(fs.readFileSync(settings.module));
    return found ?? { font: null, from: `no font.bin beside ${settings.module}, and no ${Object.keys(FONT_SYMBOLS).join(' or ')} ` +
        'nor the font\'s copyright line in it' };
}

// ---------------------------------------------------------------------------
// The module's bytes.

const PBP_MAGIC = Buffer.from('\0PBP', 'latin1');
const ELF_MAGIC = Buffer.from('\x7fELF\x01\x01', 'latin1');  // 32-bit, little-endian
const ENCRYPTED_MAGIC = Buffer.from('~PSP', 'latin1');
const EM_MIPS = 8;
const MODULE_TYPES = [2, 0xFFA0];  // a plain program, a PRX

// An EBOOT.PBP's module is its DATA.PSP; null when the container is cut short.
function moduleOf(bytes) {
    if (!bytes.subarray(0, 4).equals(PBP_MAGIC)) return bytes;
    if (bytes.length < 40) return null;
    const start = bytes.readUInt32LE(8 + 6 * 4), end = bytes.readUInt32LE(8 + 7 * 4);
    return start <= end && end <= bytes.length ? bytes.subarray(start, end) : null;
}

// Why the file is no module the device loads, or '' for a module: a 32-bit
// little-endian MIPS program or PRX, or an encrypted module, alone or as an
// EBOOT.PBP's DATA.PSP. Decided before the boot, as the emulator logs that
// it started a module only some frames in.
function whyNotAModule(bytes) {
    const pbp = bytes.subarray(0, 4).equals(PBP_MAGIC);
    const module = moduleOf(bytes);
    const what = pbp ? 'its DATA.PSP' : 'it';
    if (module === null) return 'an EBOOT.PBP whose part offsets lie outside the file';
    if (module.subarray(0, 4).equals(ENCRYPTED_MAGIC)) return '';
    if (module.length < 52 || !module.subarray(0, 6).equals(ELF_MAGIC)) {
        return pbp ? 'its DATA.PSP is not a 32-bit little-endian ELF file' :
            'it is neither a 32-bit little-endian ELF file nor an EBOOT.PBP';
    }
    const type = module.readUInt16LE(16), machine = module.readUInt16LE(18);
    if (machine !== EM_MIPS || !MODULE_TYPES.includes(type)) {
        return `${what} is an ELF file of type 0x${type.toString(16)} for machine ${machine}, not a MIPS program or PRX`;
    }
    return '';
}

// The font symbol's bytes in the module's symbol table, with its glyphs'
// spacing, or else the glyphs after the project's font's copyright line;
// null when there is neither.
function fontInModule(file) {
    const bytes = moduleOf(file);
    if (bytes === null || !bytes.subarray(0, 6).equals(ELF_MAGIC)) return null;
    let bySymbol = null;
    try {
        bySymbol = fontBySymbol(bytes);
    } catch (error) {
        if (!(error instanceof RangeError)) throw error;  // tables that lie past the end of a file cut short
    }
    return bySymbol ?? fontByCopyright(bytes);
}

// The glyphs follow the line, its zero and the padding to a word.
function fontByCopyright(bytes) {
    const line = bytes.indexOf(FONT_COPYRIGHT, 0, 'latin1');
    if (line < 0) return null;
    const start = line + FONT_COPYRIGHT.length + (-(line + FONT_COPYRIGHT.length) & 3);
    if (start + FONT_SIZE > bytes.length) return null;
    return { font: bytes.subarray(start, start + FONT_SIZE), width: CELL, from: 'the font after its copyright line in the module' };
}

function fontBySymbol(bytes) {
    const sectionsAt = bytes.readUInt32LE(32);
    const entrySize = bytes.readUInt16LE(46);
    const section = index => {
        const at = sectionsAt + index * entrySize;
        return { type: bytes.readUInt32LE(at + 4), address: bytes.readUInt32LE(at + 12), offset: bytes.readUInt32LE(at + 16),
                 size: bytes.readUInt32LE(at + 20), link: bytes.readUInt32LE(at + 24) };
    };
    const SHT_SYMTAB = 2;
    for (let index = 0; index < bytes.readUInt16LE(48); index++) {
        const table = section(index);
        if (table.type !== SHT_SYMTAB) continue;
        const names = section(table.link);
        for (let at = table.offset; at + 16 <= table.offset + table.size; at += 16) {
            const nameAt = names.offset + bytes.readUInt32LE(at);
            const name = bytes.toString('latin1', nameAt, bytes.indexOf(0, nameAt));
            if (!Object.hasOwn(FONT_SYMBOLS, name) || bytes.readUInt32LE(at + 8) !== FONT_SIZE) continue;
            const holder = section(bytes.readUInt16LE(at + 14));
            const start = holder.offset + bytes.readUInt32LE(at + 4) - holder.address;
            return { font: bytes.subarray(start, start + FONT_SIZE), width: FONT_SYMBOLS[name], from: `${name} in the module` };
        }
    }
    return null;
}

main().catch(error => fail(error.stack || String(error)));
