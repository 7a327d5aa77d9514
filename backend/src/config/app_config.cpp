#include "config/app_config.hpp"

#include <pthread.h>

namespace brackwin::config {

std::string content_security_policy() {
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'";
}

AppConfig generated_context(std::span<const assets::EmbeddedFile> assets) {
    return AppConfig{
        .product_name = "Brackwin",
        .version = "0.1.0",
        .identifier = "com.brackwin.app",
        .package_name = "brackwin",
        .window = WindowConfig{.label = std::string(bridge::kMainWindow),
                               .title = "Brackwin",
                               .page = "/index.html",
                               .width = 1360,
                               .height = 860,
                               .min_width = 960,
                               .min_height = 600,
                               .icon = &kWindowIcon},
        .content_security_policy = content_security_policy(),
        .permissions = bridge::PermissionSet::for_app(),
        .assets = assets,
    };
}

bool run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
    pthread_t thread{};
    auto entry = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ok = ok && pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace brackwin::config
