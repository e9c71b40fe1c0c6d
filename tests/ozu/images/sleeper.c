/* Entry point of a test image that ignores TIMEOUT: it sleeps far past any
 * limit a test sets and then claims an answer, so a run whose output holds
 * the answer was never stopped.  As the container's first process it has no
 * handler for SIGTERM or SIGINT, so only a kill ends it. */
#include <stdio.h>
#include <unistd.h>

int main(void) {
    printf("c sleeping\n");
    fflush(stdout);
    sleep(600);
    printf("s SATISFIABLE\n");
    return 10;
}
