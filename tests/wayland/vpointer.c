/* vpointer: a pointer for a headless wlroots compositor, which has no input devices of its own.
 * Reads lines from standard input and sends them through the compositor's virtual pointer
 * interface (zwlr_virtual_pointer_v1, as published by wlroots):
 *   move X Y     the pointer to X,Y of the output (WIDTH x HEIGHT, given as arguments)
 *   down | up    the left button
 *   wait MS
 * A client sees these as a real pointer's events, serials and all, so a press on our title bar
 * can start the compositor's own move. Usage: vpointer WIDTH HEIGHT < commands */
#include <wayland-client.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The interface by hand: the protocol's requests in order, with their wire signatures. */
static const struct wl_interface pointer_interface;
static const struct wl_interface *create_types[] = {&wl_seat_interface, &pointer_interface};
static const struct wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", create_types},
    {"destroy", "", NULL},
};
static const struct wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, NULL};
static const struct wl_interface *no_types[] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_message pointer_requests[] = {
    {"motion", "uff", no_types},
    {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},
    {"axis", "uuf", no_types},
    {"frame", "", no_types},
    {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types},
    {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface pointer_interface = {
    "zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, NULL};

enum { MOTION_ABSOLUTE = 1, BUTTON = 2, FRAME = 4, DESTROY = 8 };
enum { BTN_LEFT = 0x110 };

static struct wl_seat *seat;
static struct wl_proxy *manager;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, manager_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &manager_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: vpointer WIDTH HEIGHT < commands\n");
        return 2;
    }
    const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "vpointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "vpointer: the compositor offers no virtual pointer\n");
        if (seat)
            wl_seat_destroy(seat);
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return 1;
    }
    struct wl_proxy *pointer = wl_proxy_marshal_constructor(manager, 0, &pointer_interface, seat, NULL);
    wl_display_roundtrip(display);

    char line[128];
    int status = 0;
    while (fgets(line, sizeof line, stdin)) {
        int x, y, ms;
        if (sscanf(line, "move %d %d", &x, &y) == 2) {
            wl_proxy_marshal(pointer, MOTION_ABSOLUTE, now_ms(), (uint32_t)x, (uint32_t)y, width, height);
            wl_proxy_marshal(pointer, FRAME);
        } else if (strncmp(line, "down", 4) == 0 || strncmp(line, "up", 2) == 0) {
            wl_proxy_marshal(pointer, BUTTON, now_ms(), (uint32_t)BTN_LEFT, (uint32_t)(line[0] == 'd'));
            wl_proxy_marshal(pointer, FRAME);
        } else if (sscanf(line, "wait %d", &ms) == 1) {
            struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
            nanosleep(&t, NULL);
        } else if (line[0] != '\n' && line[0] != '#') {
            fprintf(stderr, "vpointer: what is \"%s\"?\n", strtok(line, "\n"));
            status = 2;
            break;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "vpointer: the compositor went away\n");
            status = 1;
            break;
        }
    }
    wl_proxy_marshal(pointer, DESTROY);
    wl_proxy_destroy(pointer);
    wl_proxy_destroy(manager);
    wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
