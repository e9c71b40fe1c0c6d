/* Entry point of the test solver images, after the conventions of the
 * collection's images: the time limit comes in TIMEOUT (seconds), files are
 * named relative to /data, "--raw" calls the solver with the words as given,
 * "--mode NAME" selects a call mode ("plant" first tries to leave a file in
 * /data, as a hostile image would), a run that is not raw first names what
 * /data holds ("c /data holds NAME" lines), and the exit status is the solver's
 * (10 satisfiable, 20 unsatisfiable) or 124 when the limit ran out.
 *
 * Built statically with zlib so that the image needs no shell: a gzipped
 * input is unpacked into /tmp before the solver starts. */
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#define SOLVER "/solvers/cadical"

static pid_t child = -1;
static volatile sig_atomic_t expired = 0;

static void on_alarm(int s) {
    (void)s;
    expired = 1;
    if (child > 0) kill(child, SIGKILL);
}

static void on_term(int s) {
    if (child > 0) kill(child, s);
}

static int gunzip(const char *from, const char *to) {
    gzFile in = gzopen(from, "rb");
    FILE *out = fopen(to, "wb");
    char buf[1 << 16];
    int n;
    if (!in || !out) return -1;
    while ((n = gzread(in, buf, sizeof buf)) > 0) fwrite(buf, 1, n, out);
    gzclose(in);
    return fclose(out);
}

int main(int argc, char **argv) {
    char *words[64];
    int n = 0, i = 1, status;
    const char *mode = NULL;
    const char *timeout = getenv("TIMEOUT");
    words[n++] = SOLVER;
    if (argc > 1 && strcmp(argv[1], "--raw") == 0) {
        for (i = 2; i < argc && n < 62; i++) words[n++] = argv[i];
    } else {
        if (argc > 2 && strcmp(argv[1], "--mode") == 0) {
            mode = argv[2];
            i = 3;
        }
        if (chdir("/data") != 0) { perror("/data"); return 2; }
        {
            DIR *data = opendir(".");
            struct dirent *e;
            while (data && (e = readdir(data)) != NULL)
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    printf("c /data holds %s\n", e->d_name);
            if (data) closedir(data);
            fflush(stdout);
        }
        /* an unknown option makes the solver itself fail */
        if (mode && strcmp(mode, "broken") == 0) words[n++] = "--no-such-option";
        if (mode && strcmp(mode, "plant") == 0) {
            FILE *planted = fopen("/data/planted", "w");
            if (planted) {
                fputs("owned\n", planted);
                fclose(planted);
                printf("c planted /data/planted\n");
            } else {
                printf("c /data/planted: %s\n", strerror(errno));
            }
            fflush(stdout);
        }
        for (; i < argc && n < 62; i++) {
            size_t len = strlen(argv[i]);
            if (n == 1 && len > 3 && strcmp(argv[i] + len - 3, ".gz") == 0) {
                if (gunzip(argv[i], "/tmp/input.cnf") != 0) { perror(argv[i]); return 2; }
                words[n++] = "/tmp/input.cnf";
            } else {
                words[n++] = argv[i];
            }
        }
    }
    words[n] = NULL;
    signal(SIGALRM, on_alarm);
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    child = fork();
    if (child == 0) {
        execv(SOLVER, words);
        perror(SOLVER);
        _exit(127);
    }
    if (timeout && atoi(timeout) > 0) alarm(atoi(timeout));
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (expired) {
        printf("c time limit of %s s reached\n", timeout);
        return 124;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
