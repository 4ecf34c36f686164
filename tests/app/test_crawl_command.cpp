// vidrake-crawl from the outside: a local web of a few pages, the presses it stands for, what
// it writes to pipes, files and terminals, how a signal stops it and how it exits; and how each
// program answers --help and --version, and the window program where there is no display.
#include "loopback_web/loopback_server.h"
#include "platform/stores.h"
#include "sample_sites.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

using namespace vidrake;
using namespace vidrake::loopback;

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;  // with a terminal: all that it showed, in order
    QByteArray err;
};

// SmallFiles: a file written takes 8 bytes at most, as under ulimit -f; Full: standard output is
// such a file; FewFiles: 24 descriptors at most, as under ulimit -n 24.
enum Output { Pipes, Terminal, Full, SmallFiles, FewFiles };

// The start page's crawl as a play list: as the window saves one, CR LF lines in the code page.
const QByteArray kPlayList = "http://v/start.avi\r\nhttp://v/one.mpg\r\nhttp://v/caf\xE9.wmv\r\n";

// Runs the command with the server's loop running; `meanwhile` runs once it has started.
Result run(const QStringList& args, Output output = Pipes,
           const std::function<void(QProcess&)>& meanwhile = {},
           const QString& program = QStringLiteral(VIDRAKE_CRAWL_BIN),
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    int master = -1, slave = -1;
    termios raw{};
    cfmakeraw(&raw);  // the bytes as written, no CR added to LF
    if (output == Terminal && openpty(&master, &slave, nullptr, &raw, nullptr) == 0) {
        p.setChildProcessModifier([slave] {
            ::dup2(slave, STDOUT_FILENO);
            ::dup2(slave, STDERR_FILENO);
        });
    } else if (output == Full || output == SmallFiles) {
        static const QTemporaryDir dir;
        if (output == Full) {
            p.setStandardOutputFile(dir.filePath(QStringLiteral("out")));
        }
        p.setChildProcessModifier([] {
            const rlimit small{8, 8};
            ::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
            ::setrlimit(RLIMIT_FSIZE, &small);
        });
    } else if (output == FewFiles) {
        p.setChildProcessModifier([] {
            const rlimit few{24, 24};
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
    }
    p.start(program, args);
    if (p.waitForStarted() && meanwhile) {
        meanwhile(p);
    }
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60'000);
    Result r{ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
             p.readAllStandardOutput(), p.readAllStandardError()};
    p.kill();
    p.waitForFinished();
    if (master >= 0) {
        ::close(slave);  // with no writer left, all the terminal got can be read
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            r.out.append(buffer, n);
        }
        ::close(master);
    }
    return r;
}

}  // namespace

class CrawlCommandTest final : public QObject {
    Q_OBJECT

private slots:
    // A start page with three sites; the sites answer late, so that pages fetched ahead overlap.
    void initTestCase() {
        LoopbackServer& s = m_server;
        const auto link = [&](const char* path) { return s.url(QLatin1String(path)).toUtf8(); };
        s.setPage("/start", "<a href=\"" + link("/one.com") + "\">1</a>\n" + link("/two.net") +
                                " " + link("/three.com") + " http://v/start.avi\n" +
                                link("/one.com"));
        for (const auto& [path, body] :
             {std::pair<QByteArray, QByteArray>(
                  "/one.com", "<a href=\"http://v/one.mpg\">1</a> <a href=\"http://v/x.avi\">"),
              {"/two.net", "nothing to watch"},
              {"/three.com", "\xABhttp://v/caf\xE9.wmv\xBB"}}) {
            Reply site(200, body);
            site.delayMs = 50;
            s.setRoute(path, site);
        }
        // A page that would retitle and clear the terminal of whoever printed its links.
        s.setPage("/hostile", "http://v/\x1b]0;owned\x07\x9d" + QByteArray(1, '\0') + "\x01.avi " +
                                  link("/\x1b[2J.com"));
        s.setPage("/stalling", "http://v/start.avi " + link("/one.com") + " " + link("/stall.com"));
        Reply stall(200);
        stall.stallAfter = 0;
        s.setRoute("/stall.com", stall);
    }

    void output_isDataOrEscapedForATerminal_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("exitCode");
        // With a terminal, what it shows after the status line; how standard error begins, or
        // empty: it stays empty.
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QString start = m_server.url("/start"), hostile = m_server.url("/hostile");

        // The second press resumes after the site visited last, and goes to the end of the queue.
        QTest::newRow("two presses")
            << QStringList{"-n", "2", start, "--jobs=4", "-n5", start} << int(Pipes) << 0
            << QByteArray(
                   "http://v/start.avi\nhttp://v/one.mpg\n"
                   "http://v/start.avi\nhttp://v/caf\xC3\xA9.wmv\n")
            << QByteArray();
        QTest::newRow("window messages go on")
            << QStringList{"-n", "51",  start, "-n", "abc", start, "-n",
                           "",   start, "-n",  "1",  "",    start}
            << int(Pipes) << 0 << QByteArray("http://v/start.avi\n")
            << QByteArray("You have requested too many movies.");
        QTest::newRow("controls to a pipe")
            << QStringList{hostile} << int(Pipes) << 0
            << QByteArray("http://v/\x1b]0;owned\x07\xC2\x9D") + '\0' + "\x01.avi\n"
            << QByteArray();
        QTest::newRow("controls to a terminal")
            << QStringList{hostile} << int(Terminal) << 0
            << QByteArray("http://v/\\x1b]0;owned\\x07\\x9d\\x00\\x01.avi\n") << QByteArray();
        QTest::newRow("play list to a pipe")
            << QStringList{"-o", "-", start} << int(Pipes) << 0 << kPlayList << QByteArray();
        QTest::newRow("play list to a terminal")
            << QStringList{"-o", "-", hostile} << int(Terminal) << 0
            << QByteArray("http://v/\\x1b]0;owned\\x07\\x9d\\x00\\x01.avi\r\n") << QByteArray();
        QTest::newRow("standard output full")
            << QStringList{start} << int(Full) << 1 << QByteArray()
            << QByteArray("vidrake-crawl: cannot write the movie list: File too large\n");
        // Nothing listens there: the reason, status 4, and the (empty) list all the same.
        QTest::newRow("start page refused")
            << QStringList{"-n", "3", "http://127.0.0.1:1/x.html"} << int(Pipes) << 4
            << QByteArray()
            << QByteArray("vidrake-crawl: http://127.0.0.1:1/x.html: Connection refused\n");
    }

    void output_isDataOrEscapedForATerminal() {
        QFETCH(QStringList, args);
        QFETCH(int, output);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Result r = run(args, Output(output));
        QTEST(r.exitCode, "exitCode");
        QVERIFY(m_server.peakConnections() > 1);  // pages were fetched ahead from the first row on
        if (output == Terminal) {
            // Every escape sequence shown is ours: the one that clears the status line.
            QCOMPARE(r.out.count("\x1b"), r.out.count("\r\x1b[K"));
            QVERIFY2(r.out.endsWith(QByteArray("\r\x1b[K" + out)),
                     r.out.toPercentEncoding(" /:.[]\\"));
            QVERIFY(r.out.contains(QByteArray("] " + m_server.url("/\\x1b[2J.com").toUtf8())));
        } else {
            QCOMPARE(r.out, out);
            QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.startsWith(err), r.err);
        }
    }

    void output_aFileThatCannotTakeTheListLosesNoMovie() {
        // That a file gets the very bytes the window saves, the end-to-end run checks.
        QTemporaryDir dir;
        // A target that cannot be written is found out before the first request.
        const qsizetype requests = m_server.requests().size();
        const QString nowhere = dir.filePath(QStringLiteral("none/list.m3u"));
        const Result refused = run({"--output", nowhere, m_server.url("/start")});
        QVERIFY2(refused.exitCode == 2 && refused.err.contains(nowhere.toUtf8()), refused.err);
        QCOMPARE(m_server.requests().size(), requests);
        // One that fails only at the end loses no movie: they go to standard output.
        const Result full = run(
            {"-o", dir.filePath(QStringLiteral("list.m3u")), m_server.url("/start")}, SmallFiles);
        QCOMPARE(full.exitCode, 1);
        QCOMPARE(full.out, kPlayList);
        QVERIFY2(full.err.contains("File too large"), full.err);

        // A proxy whose credentials cannot be sent: no page, and no request around it. Said in a
        // note, which -q leaves out, and of the start page, which it does not.
        for (const char* name : {"no_proxy", "NO_PROXY"}) qputenv(name, "");
        qputenv("http_proxy", "http://u:p%0D%0A@127.0.0.1:1/");
        const Result proxied = run({m_server.url("/start")});
        const Result quiet = run({"-q", m_server.url("/start")});
        qunsetenv("http_proxy");
        QCOMPARE(proxied.err.count("http_proxy"), 1);
        QCOMPARE(proxied.err.count("password cannot be sent"), 1);
        QVERIFY2(
            quiet.exitCode == 4 && !quiet.err.contains("http_proxy") && quiet.err.count('\n') == 1,
            quiet.err);
        QCOMPARE(m_server.requests().size(), requests + 4);  // the start page and its 3 sites
    }

    void fewDescriptors_listAsOneAtATimeAndSaySoOnce() {
        // More pages in flight than descriptors to open them: those left without one are asked
        // for again, with fewer in flight, and the list is the one a walk one at a time gives.
        LoopbackServer web;
        web.setPage("/start", test::startPage(web, 60, 0, 5));
        const Result r = run({"-j", "32", "-n", "50", web.url("/start")}, FewFiles);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, test::siteMovies(0, 50).join(u'\n').toUtf8() + '\n');
        QVERIFY2(r.err.count("short of file descriptors") == 1, r.err);  // said once
    }

    void signal_stopsTheCrawlAndPrintsWhatWasFound() {
        for (const auto& [signal, exitCode] :
             {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
            const qsizetype before = m_server.requestedPaths().count("/stall.com");
            // One page at a time: the stalled site is asked for only once the walk is there.
            const Result r =
                run({"-j", "1", "-n", "5", m_server.url("/stalling")}, Terminal, [&](QProcess& p) {
                    QVERIFY(QTest::qWaitFor(
                        [&] { return m_server.requestedPaths().count("/stall.com") > before; }));
                    ::kill(static_cast<pid_t>(p.processId()), signal);
                    // The fetch would wait 30 s for a byte; the signal drops it at once.
                    QVERIFY(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }));
                });
            QCOMPARE(r.exitCode, exitCode);
            // The status line is cleared, then the movies found so far.
            QVERIFY2(r.out.endsWith(QByteArray("[2/5] " + m_server.url("/stall.com").toUtf8() +
                                               "\r\x1b[Khttp://v/start.avi\nhttp://v/one.mpg\n")),
                     r.out.toPercentEncoding(" /:.[]\\"));
        }
    }

    void usage_errorsExitTwoHelpAndVersionZeroNoDisplayOne() {
        for (const QStringList& bad :
             {QStringList{}, QStringList{"-n", "5"}, QStringList{"-x", "http://a"},
              QStringList{"http://a", "-n"}, QStringList{"-j", "0", "http://a"},
              QStringList{"--jobs=129", "http://a"}, QStringList{"-jx", "http://a"},
              QStringList{"-o"}}) {
            const Result r = run(bad);
            QCOMPARE(r.exitCode, 2);
            const QList<QByteArray> lines = r.err.split('\n');  // the problem, then the usage line
            QVERIFY2(r.out.isEmpty() && lines.size() == 3 &&
                         lines[0].startsWith("vidrake-crawl: ") && lines[1].startsWith("Usage: "),
                     r.err);
        }
        // Every program answers these two, the window's without a display too.
        const QProcessEnvironment bare;
        for (const auto& [program, name] : {std::pair{VIDRAKE_CRAWL_BIN, "vidrake-crawl"},
                                            {VIDRAKE_SAMPLE_WEB_BIN, "vidrake-sample-web"},
                                            {VIDRAKE_BIN, "vidrake"}}) {
            const Result help = run({"--help"}, Pipes, {}, QLatin1String(program), bare);
            QCOMPARE(help.exitCode, 0);
            QVERIFY2(help.out.startsWith("Usage: ") && help.err.isEmpty(),
                     QByteArray(help.out + help.err).constData());
            const Result version = run({"--version"}, Pipes, {}, QLatin1String(program), bare);
            QCOMPARE(version.exitCode, 0);
            QCOMPARE(version.out, QByteArray(QByteArray(name) + " " VIDRAKE_VERSION "\n"));
        }
        // Without a display the window says so in one line and exits, without a core dump.
        const Result noDisplay = run({}, Pipes, {}, QStringLiteral(VIDRAKE_BIN), bare);
        QCOMPARE(noDisplay.exitCode, 1);
        QVERIFY2(noDisplay.err.startsWith("vidrake: cannot open a display") &&
                     noDisplay.err.count('\n') == 1 && noDisplay.err.endsWith('\n') &&
                     noDisplay.err.contains(" DISPLAY ") &&
                     noDisplay.err.contains("WAYLAND_DISPLAY"),
                 noDisplay.err);
        QCOMPARE(run({"--version"}, Full).exitCode, 1);
    }

private:
    LoopbackServer m_server;
};

QTEST_GUILESS_MAIN(CrawlCommandTest)
#include "test_crawl_command.moc"
