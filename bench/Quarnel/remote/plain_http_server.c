/* The anchor of the API bench: a plain single-threaded HTTP/1.1 server, one
 * epoll loop, keep-alive, answering every request with the same bytes, read
 * once from a file (the station's own answer, head and body).
 *   bench_remote_plain_http <port> <answer file>
 * Listens on 127.0.0.1; prints "ready" once it does. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

/* Upper bound on events taken per epoll_wait call; any further ready descriptors stay ready and
   are returned by the next wait, since no descriptor is registered edge-triggered. */
#define MAX_EVENTS 256
/* Per-connection input capacity. A request whose head plus declared body exceeds it, or a buffer
   that fills without a complete request, closes the connection (see take_requests). */
#define IN_CAP 65536

/* One per accepted socket; its pointer is the epoll data, so each event leads straight back to it.
   in holds bytes not yet parsed, out holds queued answers, and out_sent counts how many bytes of
   out have already gone out. */
struct conn {
    int fd;
    char in[IN_CAP];
    size_t in_len;
    char* out;
    size_t out_len, out_sent, out_cap;
};

/* Filled once in main from the answer file and copied whole into a connection's out for every
   request; it is never freed. */
static char* answer;
static size_t answer_len;

static void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

/* Drops the socket from epoll before closing it, then frees the output buffer and the connection
   itself; c must not be used afterwards, which is why main calls this as the last step for an
   event. */
static void close_conn(int ep, struct conn* c)
{
    epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, NULL);
    close(c->fd);
    free(c->out);
    free(c);
}

/* Appends one copy of the answer to out, doubling the capacity from 4096 until it fits. Example:
   empty buffer, 10000-byte answer: 4096, 8192, 16384. On realloc failure it returns -1 with the
   old buffer untouched. */
static int queue_answer(struct conn* c)
{
    if (c->out_len + answer_len > c->out_cap) {
        size_t cap = c->out_cap ? c->out_cap * 2 : 4096;
        while (cap < c->out_len + answer_len)
            cap *= 2;
        char* grown = realloc(c->out, cap);
        if (!grown)
            return -1;
        c->out = grown;
        c->out_cap = cap;
    }
    memcpy(c->out + c->out_len, answer, answer_len);
    c->out_len += answer_len;
    return 0;
}

/* Answers every complete request in the buffer (a GET head; a declared body
 * is skipped). -1: the connection goes. */
static int take_requests(struct conn* c)
{
    /* Offset of the first request not yet answered; everything before it is consumed at the end. */
    size_t start = 0;
    for (;;) {
        char* end = memmem(c->in + start, c->in_len - start, "\r\n\r\n", 4);
        if (!end)
            break;
        /* Head length including the blank line: "GET / HTTP/1.1\r\n\r\n" gives 14 + 4 = 18. */
        size_t head = (size_t)(end - (c->in + start)) + 4;
        size_t body = 0;
        /* The search is case-sensitive and limited to this head, so a header written in another
           case is not seen and the body counts as zero. */
        char* cl = memmem(c->in + start, head, "Content-Length:", 15);
        if (cl)
            body = strtoul(cl + 15, NULL, 10);
        /* Body not fully here yet: a request that could never fit in IN_CAP ends the connection;
           otherwise wait for more bytes. */
        if (start + head + body > c->in_len) {
            if (head + body > IN_CAP)
                return -1;
            break;
        }
        if (queue_answer(c) < 0)
            return -1;
        /* Pipelined requests are answered in arrival order, one answer each. */
        start += head + body;
    }
    /* Moves a partial request to the front so the next recv appends right after it. */
    memmove(c->in, c->in + start, c->in_len - start);
    c->in_len -= start;
    /* A full buffer would make the next recv ask for zero bytes, which returns 0 and would look
       like a peer close; ending here makes that case explicit. */
    return c->in_len == IN_CAP ? -1 : 0;
}

/* Sends until done or the socket blocks. On EAGAIN it adds EPOLLOUT interest so the loop wakes
   when writable; after a full drain it resets the buffer, keeping its memory, and goes back to
   EPOLLIN only. */
static int flush_out(int ep, struct conn* c)
{
    while (c->out_sent < c->out_len) {
        ssize_t n = send(c->fd, c->out + c->out_sent, c->out_len - c->out_sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct epoll_event ev = {.events = EPOLLIN | EPOLLOUT, .data.ptr = c};
                epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &ev);
                return 0;
            }
            return -1;
        }
        c->out_sent += (size_t)n;
    }
    c->out_len = c->out_sent = 0;
    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = c};
    epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &ev);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <port> <answer file>\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[2], "rb");
    if (!f)
        return 2;
    fseek(f, 0, SEEK_END);
    /* The whole file size is taken via ftell and read into memory in one piece. */
    answer_len = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    answer = malloc(answer_len);
    if (!answer || fread(answer, 1, answer_len, f) != answer_len)
        return 2;
    fclose(f);
    /* A write to a closed peer then fails with an error instead of killing the process. */
    signal(SIGPIPE, SIG_IGN);

    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(argv[1]))};
    /* Bound to loopback only. */
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, (struct sockaddr*)&addr, sizeof addr) < 0 || listen(lfd, 1024) < 0) {
        perror("listen");
        return 1;
    }
    /* Non-blocking so the accept loop below stops at EAGAIN once the backlog is drained. */
    set_nonblocking(lfd);
    int ep = epoll_create1(0);
    /* A null pointer marks the listener; every connection registers a non-null conn. */
    struct epoll_event lev = {.events = EPOLLIN, .data.ptr = NULL};
    epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &lev);
    /* Printed and flushed only after listen succeeded, so whoever waits for it can connect at
       once. */
    printf("ready\n");
    fflush(stdout);

    struct epoll_event events[MAX_EVENTS];
    for (;;) {
        int n = epoll_wait(ep, events, MAX_EVENTS, -1);
        for (int i = 0; i < n; ++i) {
            struct conn* c = events[i].data.ptr;
            if (!c) {
                int fd;
                /* Accepts every pending connection, not just one per event. */
                while ((fd = accept(lfd, NULL, NULL)) >= 0) {
                    set_nonblocking(fd);
                    /* Disables Nagle so each small answer goes out without waiting. */
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    /* calloc zeroes the lengths, capacity and out pointer that queue_answer and
                       flush_out rely on. */
                    struct conn* nc = calloc(1, sizeof *nc);
                    if (!nc) {
                        close(fd);
                        continue;
                    }
                    nc->fd = fd;
                    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = nc};
                    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
                }
                continue;
            }
            int dead = 0;
            /* Error or hangup closes the connection even if unread data remains. */
            if (events[i].events & (EPOLLERR | EPOLLHUP))
                dead = 1;
            if (!dead && (events[i].events & EPOLLIN)) {
                /* Reads until EAGAIN, answering after each read so buffer space is freed before
                   the next recv. */
                for (;;) {
                    ssize_t got = recv(c->fd, c->in + c->in_len, IN_CAP - c->in_len, 0);
                    if (got > 0) {
                        c->in_len += (size_t)got;
                        if (take_requests(c) < 0) {
                            dead = 1;
                            break;
                        }
                        continue;
                    }
                    /* Zero means the peer closed; any error other than EAGAIN also ends the
                       connection. */
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        dead = 1;
                    break;
                }
            }
            /* Flushes only when something is unsent; this also serves EPOLLOUT wake-ups after an
               earlier partial send. */
            if (!dead && c->out_len > c->out_sent && flush_out(ep, c) < 0)
                dead = 1;
            if (dead)
                close_conn(ep, c);
        }
    }
}
