// The dashboard in a real browser: the system's headless Chromium, driven through the DevTools protocol.
// Publishes the sample construction with the embedded local services, starts `arcon dashboard` on the
// same data folder and goes through it as an administrator would.
//   node dashboard_browser_test.cjs DRIVER_DIR ARCON EXAMPLE_PICTURES EXAMPLES_DIR CHROMIUM
// With SCREENSHOT_DIR set, a screenshot of each page goes there.
'use strict';

const {spawn, execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [driverDir, arcon, examplePictures, examplesDir, chromium] = process.argv.slice(2).map((a) => path.resolve(a));
const puppeteer = require(path.join(driverDir, 'node_modules', 'puppeteer-core'));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'arcon-dashboard-'));
const data = path.join(work, 'data');
const downloads = path.join(work, 'downloads');
const shots = process.env.SCREENSHOT_DIR;
const targetName = 'Проверка в браузере';
const password = 'пароль для проверки';
let dashboard;
let browser;

function fail(message) {
    throw new Error(message);
}

function check(condition, message) {
    if (!condition) fail(message);
}

// Settings come from the environment alone: no settings file of the user is read.
const env = {
    ...process.env,
    HOME: work,
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_DATA_HOME: path.join(work, 'share'),
    ARCON_ADMIN_LOGINS: 'admin,второй',
};
for (const key of Object.keys(env)) {
    if (key.startsWith('ARCON_') && key !== 'ARCON_ADMIN_LOGINS') delete env[key];
}

function run(args, input) {
    return execFileSync(arcon, args, {env, input, cwd: work, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe']});
}

function startDashboard() {
    return new Promise((resolve, reject) => {
        dashboard = spawn(arcon, ['dashboard', '--port', '0', '--data', data], {env, cwd: work});
        let out = '';
        let err = '';
        const timer = setTimeout(() => reject(new Error('arcon dashboard printed no address: ' + err)), 20000);
        dashboard.stdout.on('data', (chunk) => {
            out += chunk;
            const m = out.match(/(http:\/\/127\.0\.0\.1:\d+)\//);
            if (m) {
                clearTimeout(timer);
                resolve(m[1]);
            }
        });
        dashboard.stderr.on('data', (chunk) => (err += chunk));
        dashboard.on('exit', (code) => reject(new Error(`arcon dashboard ended with ${code}: ${err}`)));
    });
}

async function shot(page, name) {
    if (shots) await page.screenshot({path: path.join(shots, name + '.png'), fullPage: true});
}

async function text(page) {
    return page.evaluate(() => document.body.innerText);
}

// Reloads until the page shows the text; the service and the dashboard's jobs take a moment.
async function waitForText(page, wanted, seconds) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        if ((await text(page)).includes(wanted)) return;
        if (Date.now() > end) fail(`"${wanted}" did not appear on ${page.url()}:\n${await text(page)}`);
        await new Promise((r) => setTimeout(r, 300));
        await page.reload({waitUntil: 'load'});
    }
}

async function click(page, selector) {
    await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click(selector)]);
}

async function signIn(page, base, login, pass) {
    await page.goto(base + '/login', {waitUntil: 'load'});
    await page.type('#login', login);
    await page.type('#password', pass);
    await click(page, 'button[type=submit]');
}

async function main() {
    fs.mkdirSync(downloads, {recursive: true});
    fs.copyFileSync(path.join(examplesDir, 'poster.json'), path.join(work, 'poster.json'));
    execFileSync(examplePictures, [path.join(work, 'pictures')]);
    env.ARCON_ADMIN_PASSWORD_HASH = run(['admin', 'hash-password'], password + '\n').trim();
    run(['publish', '--data', data, '--name', targetName, path.join(work, 'poster.json')]);

    const base = await startDashboard();
    browser = await puppeteer.launch({
        executablePath: chromium,
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'],
    });
    const page = await browser.newPage();
    await page.setViewport({width: 1200, height: 800});

    // Not signed in: the pages lead to the sign-in form.
    await page.goto(base + '/targets', {waitUntil: 'load'});
    check(page.url() === base + '/login', 'an unsigned visit should land on /login, not ' + page.url());
    await shot(page, '01-login');

    await signIn(page, base, 'admin', 'не тот пароль');
    check((await text(page)).includes('Неправильный логин или пароль'), 'a wrong password must be refused');
    check(page.url() === base + '/login', 'a wrong password must not get in');
    await shot(page, '02-wrong-password');

    await signIn(page, base, 'admin', password);
    check(page.url() === base + '/', 'the right password leads to the summary, not ' + page.url());
    const cookies = await page.cookies();
    const session = cookies.find((c) => c.name === 'arcon_session');
    check(session && session.httpOnly && session.sameSite === 'Strict', 'the session cookie is HttpOnly and Strict');
    await shot(page, '03-summary');

    // The listing at start-up brings the published target into the table.
    await page.goto(base + '/targets', {waitUntil: 'load'});
    await waitForText(page, targetName, 30);
    // The thumbnails are lazy: the row in view loads its own once the content server has given it.
    await page.waitForFunction(
        () => [...document.querySelectorAll('img.thumb')].some((i) => i.complete && i.naturalWidth > 0),
        {timeout: 30000});
    await shot(page, '04-targets');

    // Statistics saved in the background, with progress, then the chart.
    await page.goto(base + '/', {waitUntil: 'load'});
    await click(page, 'form[action="/jobs/statistics"] button');
    check(page.url().startsWith(base + '/jobs'), 'saving statistics shows the job page');
    check((await page.$('progress#job-progress')) !== null, 'the job page has a progress bar');
    await page.waitForFunction(() => document.body.innerText.includes('Статистика сохранена'), {timeout: 30000});
    await shot(page, '05-job');

    await page.goto(base + '/targets', {waitUntil: 'load'});
    const link = await page.$eval(`xpath/.//a[text()="${targetName}"]`, (a) => a.getAttribute('href'));
    const targetPage = base + link;
    await page.goto(targetPage, {waitUntil: 'load'});
    check((await page.$('figure.chart-box svg.chart, figure.chart-box p.chart-empty')) !== null,
          'the target page has its chart (or says why it has none yet)');
    await click(page, 'a.range[href$="range=7"]');
    check(page.url().endsWith('range=7'), 'the range selector changes the period');
    check((await page.$('a.range.current[href$="range=7"]')) !== null, 'the chosen period is marked');
    await shot(page, '06-target');

    // A CSV file, downloaded as the browser does it.
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.goto(base + '/', {waitUntil: 'load'});
    await page.click('a[href="/csv/by-date.csv"]');
    let csv = null;
    for (let i = 0; i < 100 && csv === null; ++i) {
        const done = fs.readdirSync(downloads).filter((f) => f.endsWith('.csv'));
        if (done.length > 0) csv = fs.readFileSync(path.join(downloads, done[0]), 'utf8');
        else await new Promise((r) => setTimeout(r, 100));
    }
    check(csv !== null, 'the CSV download did not arrive');
    check(csv.startsWith('Date,') && csv.includes(targetName), 'the CSV names the target:\n' + csv);

    // A change without the form's CSRF token is refused and changes nothing.
    await page.goto(targetPage, {waitUntil: 'load'});
    await waitForText(page, 'готова', 30);
    await page.reload({waitUntil: 'load'});
    const content = await page.$eval('#content', (e) => e.innerText);
    check(content.includes('Картинка: позиция'), 'the target page lists the published content: ' + content);
    const thumb = await page.$eval('img.target-picture', (i) => i.complete && i.naturalWidth > 0 && i.naturalWidth <= 160);
    check(thumb, 'the target page shows the target picture scaled down');
    // The preview: the construction drawn over the target picture by the viewer's renderer, as a PNG.
    await page.waitForFunction(() => {
        const i = document.querySelector('img#preview');
        return i && i.complete && i.naturalWidth > 160;
    }, {timeout: 30000});
    const previewType = await page.evaluate(async () => {
        const r = await fetch(document.querySelector('img#preview').src);
        return r.status + ' ' + r.headers.get('content-type');
    });
    check(previewType === '200 image/png', 'the preview is served as a PNG, got ' + previewType);
    await shot(page, '07-target-content');
    const forged = await page.evaluate(async (url) => {
        const r = await fetch(url + '/active', {method: 'POST', body: new URLSearchParams({active: '0'})});
        return r.status;
    }, targetPage);
    check(forged === 403, 'a change without the CSRF token must be refused, got ' + forged);
    await page.reload({waitUntil: 'load'});
    check((await page.$('input[name=active][value="0"]')) !== null, 'the target is still active');

    // Deactivate.
    await click(page, 'form[action$="/active"] button');
    check((await text(page)).includes('Цель выключена'), 'the deactivation is confirmed');
    check((await page.$('input[name=active][value="1"]')) !== null, 'the target now offers to be switched on');
    await shot(page, '07-deactivated');

    // Delete: the link asks first, the confirmation deletes.
    await waitForText(page, 'готова', 30);
    await click(page, 'a.button.danger');
    check((await text(page)).includes('Удалить цель?'), 'deletion asks for confirmation');
    await shot(page, '08-confirm');
    await click(page, 'form[action$="/delete"] button');
    check((await text(page)).includes('Цель удалена'), 'the deletion is confirmed');
    check(!(await text(page)).includes(targetName), 'the deleted target is gone from the table');

    // Sign out: the session is over.
    await click(page, 'form[action="/logout"] button');
    check((await text(page)).includes('Вы вышли'), 'signing out says so');
    await page.goto(base + '/', {waitUntil: 'load'});
    check(page.url() === base + '/login', 'after signing out the pages need a sign-in again');
    console.log('dashboard browser test: passed');
}

main()
    .catch((e) => {
        console.error('dashboard browser test: ' + (e && e.stack ? e.stack : e));
        process.exitCode = 1;
    })
    .finally(async () => {
        if (browser) await browser.close().catch(() => {});
        if (dashboard && dashboard.exitCode === null) dashboard.kill('SIGTERM');
        fs.rmSync(work, {recursive: true, force: true});
    });
