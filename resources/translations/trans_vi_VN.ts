<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi_VN" sourcelanguage="zh_CN">
<context>
    <name>AccountButton</name>
    <message>
        <source>切换账号</source>
        <translation>Đổi tài khoản</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Đổi mật khẩu</translation>
    </message>
    <message>
        <source>账号管理</source>
        <translation>Quản lý
tài khoản</translation>
    </message>
    <message>
        <source>创建新账号</source>
        <translation>Tạo tài khoản</translation>
    </message>
    <message>
        <source>登出账号</source>
        <translation>Đăng xuất</translation>
    </message>
</context>
<context>
    <name>AccountFaceRecognizeDlg</name>
    <message>
        <source>开始注册</source>
        <translation>Đăng ký</translation>
    </message>
    <message>
        <source>使用密码</source>
        <translation>Mật khẩu</translation>
    </message>
    <message>
        <source>删除人脸</source>
        <translation>Xóa mặt</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
    <message>
        <source>注册中</source>
        <translation>Đang ghi</translation>
    </message>
    <message>
        <source>人脸识别</source>
        <translation>Mặt</translation>
    </message>
</context>
<context>
    <name>AccountManager</name>
    <message>
        <source>该账号权限不足，请登录其他账号再进行操作</source>
        <translation>Tài khoản này không đủ quyền.
Hãy đăng nhập tài khoản khác.</translation>
    </message>
    <message>
        <source>管理员未进行人脸注册，
请管理员先通过密码登录进行注册</source>
        <translation>Quản trị viên chưa đăng ký khuôn mặt,
hãy đăng nhập mật khẩu để đăng ký.</translation>
    </message>
    <message>
        <source>该账号(%1)没有此操作的权限，
请选择其他账号</source>
        <translation>Tài khoản (%1) không có quyền
cho thao tác này.
Hãy chọn tài khoản khác.</translation>
    </message>
    <message>
        <source>请输入厂家参数</source>
        <translation>Mật khẩu nhà sản xuất</translation>
    </message>
    <message>
        <source>人脸相机通讯失败，现已重新连接</source>
        <translation>Camera khuôn mặt mất kết nối,
đã kết nối lại</translation>
    </message>
    <message>
        <source>未识别到人脸</source>
        <translation>Không nhận ra khuôn mặt</translation>
    </message>
    <message>
        <source>识别到多个人脸，多余的人请退出画面</source>
        <translation>Nhận ra nhiều khuôn mặt:
người thừa hãy ra khỏi khung hình</translation>
    </message>
    <message>
        <source>多次识别失败，是否使用密码登录</source>
        <translation>Nhận dạng thất bại nhiều lần.
Đăng nhập bằng mật khẩu?</translation>
    </message>
    <message>
        <source>未识别到对应的账户</source>
        <translation>Không có tài khoản ứng với mặt này</translation>
    </message>
    <message>
        <source>识别到账户（%1）</source>
        <translation>Đã nhận ra tài khoản (%1)</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Đã đăng xuất</translation>
    </message>
    <message>
        <source>厂家</source>
        <translation>Nhà sản xuất</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Quản trị viên</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Người vận hành</translation>
    </message>
    <message>
        <source>初级管理员</source>
        <translation>Quản trị viên cấp thấp</translation>
    </message>
</context>
<context>
    <name>AccountManagerDlg</name>
    <message>
        <source>参数设置</source>
        <translation>Cài đặt</translation>
    </message>
    <message>
        <source>功能设置</source>
        <translation>Tính năng</translation>
    </message>
    <message>
        <source>相机设置</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>创建新账号</source>
        <translation>Tạo tài khoản</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Tài khoản</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>Vai trò</translation>
    </message>
    <message>
        <source>最后登录时间</source>
        <translation>Đăng nhập cuối</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Thao tác</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
    <message>
        <source>编辑账号</source>
        <translation>Sửa</translation>
    </message>
    <message>
        <source>人脸信息</source>
        <translation>Khuôn mặt</translation>
    </message>
    <message>
        <source>权限设置</source>
        <translation>Quyền</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Xóa</translation>
    </message>
    <message>
        <source>确定要删除该账号吗？</source>
        <translation>Xóa tài khoản này?</translation>
    </message>
    <message>
        <source>未识别到相机，请切换登录方式</source>
        <translation>Không tìm thấy camera,
hãy dùng cách đăng nhập khác</translation>
    </message>
    <message>
        <source>确定要删除该账号人脸数据吗？</source>
        <translation>Xóa dữ liệu khuôn mặt
của tài khoản này?</translation>
    </message>
    <message>
        <source>未识别到相机，无法设置</source>
        <translation>Không tìm thấy camera,
không thể cài đặt</translation>
    </message>
</context>
<context>
    <name>AccountPassWordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Nhập mật khẩu!</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Tài khoản</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
</context>
<context>
    <name>AccountStaticPasswordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Nhập mật khẩu!</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>密码错误，请重新输入</source>
        <translation>Sai mật khẩu, nhập lại</translation>
    </message>
</context>
<context>
    <name>AlarmWidget</name>
    <message>
        <source>自动切换模板</source>
        <translation>Tự chuyển mẫu</translation>
    </message>
    <message>
        <source>忽略报警点</source>
        <translation>Bỏ qua điểm lỗi</translation>
    </message>
    <message>
        <source>加入模板</source>
        <translation>Thêm mẫu</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Cho qua</translation>
    </message>
    <message>
        <source>重新检测</source>
        <translation>Kiểm tra lại</translation>
    </message>
</context>
<context>
    <name>BaseCustomPlot</name>
    <message>
        <source>温度°C</source>
        <translation>Nhiệt độ °C</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Tức thời</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Đặt lại</translation>
    </message>
    <message>
        <source>相机:%1_检测:%2_区域:%3</source>
        <translation>Cam:%1_PH:%2_Vùng:%3</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Đã dừng</translation>
    </message>
    <message>
        <source>相机:0_没有检测_区域:0</source>
        <translation>Cam:0_không có PH_Vùng:0</translation>
    </message>
    <message>
        <source>日期:%1
温度:%2</source>
        <translation>Ngày:%1
Nhiệt độ:%2</translation>
    </message>
</context>
<context>
    <name>BaseTemperatureCharDialog</name>
    <message>
        <source>温度波形图</source>
        <translation>Biểu đồ nhiệt độ</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>Tất cả</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Tìm</translation>
    </message>
    <message>
        <source>分钟</source>
        <translation>phút</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Xuất dữ liệu</translation>
    </message>
    <message>
        <source>相机号</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>检测号</source>
        <translation>Phát hiện</translation>
    </message>
    <message>
        <source>区域号</source>
        <translation>Vùng</translation>
    </message>
    <message>
        <source>日期时间</source>
        <translation>Thời gian</translation>
    </message>
    <message>
        <source>定时记录</source>
        <translation>Định kỳ</translation>
    </message>
    <message>
        <source>时间检索不能为空</source>
        <translation>Hãy nhập khoảng thời gian</translation>
    </message>
    <message>
        <source>定时记录最多%1分钟</source>
        <translation>Chu kỳ ghi tối đa
%1 phút</translation>
    </message>
    <message>
        <source>定时记录时间保存失败</source>
        <translation>Không lưu được
chu kỳ ghi</translation>
    </message>
    <message>
        <source>上一个导出任务未完成</source>
        <translation>Lần xuất trước
chưa xong</translation>
    </message>
    <message>
        <source>确定要导出吗</source>
        <translation>Xuất dữ liệu?</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Đã xuất xong</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Xuất thất bại</translation>
    </message>
</context>
<context>
    <name>CComp_DialogFrame</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CComp_ProgressDialog</name>
    <message>
        <source>please wait...</source>
        <translation>Vui lòng đợi...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>CameraParamDlg</name>
    <message>
        <source>亮度</source>
        <translation>Sáng</translation>
    </message>
    <message>
        <source>增益</source>
        <translation>Độ lợi</translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation>Độ nét</translation>
    </message>
    <message>
        <source>真实度</source>
        <translation>T.phản</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>CammerSingleton</name>
    <message>
        <source>颜色斑点</source>
        <translation>Đốm màu</translation>
    </message>
    <message>
        <source>AI缺陷</source>
        <translation>Lỗi AI</translation>
    </message>
    <message>
        <source>温度检测</source>
        <translation>Nhiệt độ</translation>
    </message>
    <message>
        <source>最小面积</source>
        <translation>Diện tích min</translation>
    </message>
    <message>
        <source>最大面积</source>
        <translation>Diện tích max</translation>
    </message>
    <message>
        <source>最小灰度</source>
        <translation>Độ xám min</translation>
    </message>
    <message>
        <source>最大灰度</source>
        <translation>Độ xám max</translation>
    </message>
    <message>
        <source>灵敏度</source>
        <translation>Độ nhạy</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Diện tích báo động</translation>
    </message>
    <message>
        <source>过滤尺寸</source>
        <translation>Kích thước lọc</translation>
    </message>
    <message>
        <source>%1次检测</source>
        <translation>Phát hiện lần %1</translation>
    </message>
    <message>
        <source>成品检测</source>
        <translation>Sản phẩm</translation>
    </message>
    <message>
        <source>模腔检测</source>
        <translation>Khuôn</translation>
    </message>
    <message>
        <source>确定要同步%1参数到%2吗？</source>
        <translation>Đồng bộ tham số %1 sang %2?</translation>
    </message>
</context>
<context>
    <name>CammerWidget</name>
    <message>
        <source>重新检测NG</source>
        <translation>Kiểm tra lại NG</translation>
    </message>
    <message>
        <source>手动抓拍NG</source>
        <translation>Chụp thủ công NG</translation>
    </message>
    <message>
        <source>手动抓拍OK</source>
        <translation>Chụp thủ công OK</translation>
    </message>
    <message>
        <source>注意：温度检测算法最多有10个顶点！</source>
        <translation>Chú ý: Thuật toán kiểm tra nhiệt độ
có tối đa 10 đỉnh!</translation>
    </message>
    <message>
        <source>%1图片数 %2 / %3</source>
        <translation>Ảnh %1 %2 / %3</translation>
    </message>
    <message>
        <source> 当前CCD连接失败,
请检查连线及相机连接!</source>
        <translation> Kết nối CCD hiện tại thất bại,
hãy kiểm tra dây và kết nối camera!</translation>
    </message>
    <message>
        <source>双击结束</source>
        <translation>Nhấn đúp để kết thúc</translation>
    </message>
    <message>
        <source>模板 设定中</source>
        <translation>Đang thiết lập mẫu</translation>
    </message>
    <message>
        <source>%1次重检中</source>
        <translation>Kiểm lại %1</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Đang chờ</translation>
    </message>
    <message>
        <source>取样完</source>
        <translation>Đã lấy mẫu</translation>
    </message>
    <message>
        <source>%1号相机 %2%3</source>
        <translation>Camera %1 %2 %3</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>Màu: </translation>
    </message>
</context>
<context>
    <name>ChannelFiles</name>
    <message>
        <source>磁盘繁忙，模板未保存，
仍使用原模板，
请稍后再试！</source>
        <translation>Ổ đĩa bận, mẫu chưa được lưu,
vẫn dùng mẫu cũ.
Vui lòng thử lại sau!</translation>
    </message>
</context>
<context>
    <name>ControlPort</name>
    <message>
        <source>输入%1</source>
        <translation>Đầu vào %1</translation>
    </message>
    <message>
        <source>输出%1</source>
        <translation>Đầu ra %1</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>Đóng</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Ngắt</translation>
    </message>
    <message>
        <source>%1由%2转为%3，%2的持续时间为%4秒</source>
        <translation>%1 chuyển từ %2 sang %3, thời gian %2 là %4 giây</translation>
    </message>
</context>
<context>
    <name>DateSeletDialog</name>
    <message>
        <source>时间：</source>
        <translation>Khoảng:</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Tùy ý</translation>
    </message>
    <message>
        <source>1天</source>
        <translation>1 ngày</translation>
    </message>
    <message>
        <source>7天</source>
        <translation>7 ngày</translation>
    </message>
    <message>
        <source>1个月</source>
        <translation>1 tháng</translation>
    </message>
    <message>
        <source>6个月</source>
        <translation>6 tháng</translation>
    </message>
    <message>
        <source>1年</source>
        <translation>1 năm</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Từ ngày</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>Đến ngày</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>DateTimeLineEdit</name>
    <message>
        <source>选择日期和时间</source>
        <translation>Chọn ngày và giờ</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DrawROIWidget</name>
    <message>
        <source>结束画四边形</source>
        <translation>Kết thúc
tứ giác</translation>
    </message>
    <message>
        <source>结束画圆形</source>
        <translation>Kết thúc
hình tròn</translation>
    </message>
    <message>
        <source>结束手势区域</source>
        <translation>Kết thúc
vùng tự do</translation>
    </message>
    <message>
        <source>结束区域复制</source>
        <translation>Kết thúc
sao chép</translation>
    </message>
    <message>
        <source>颜色斑点</source>
        <translation>Đốm màu</translation>
    </message>
    <message>
        <source>复检%1次后通过</source>
        <translation>Đạt sau %1 lần kiểm tra lại</translation>
    </message>
    <message>
        <source>信号复检%1次NG</source>
        <translation>Kiểm tra lại lần %1: NG</translation>
    </message>
    <message>
        <source>复检报警</source>
        <translation> báo động kiểm tra lại</translation>
    </message>
    <message>
        <source>警告：该次检测没有启用！</source>
        <translation>Cảnh báo: lần kiểm tra này
chưa được bật!</translation>
    </message>
</context>
<context>
    <name>EditAutoFocusBox</name>
    <message>
        <source>缩小</source>
        <translation>Thu nhỏ</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Phóng to</translation>
    </message>
</context>
<context>
    <name>ExportDataSelectDlg</name>
    <message>
        <source>导出</source>
        <translation>Xuất</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
    <message>
        <source>未选择要导出的文件，请重新选择</source>
        <translation>Chưa chọn dữ liệu cần xuất,
vui lòng chọn lại</translation>
    </message>
</context>
<context>
    <name>FeatureParamDlg</name>
    <message>
        <source>启用人脸识别</source>
        <translation>Đăng nhập bằng khuôn mặt</translation>
    </message>
    <message>
        <source>启用密码</source>
        <translation>Đăng nhập bằng mật khẩu</translation>
    </message>
    <message>
        <source>不检测此模密码保护</source>
        <translation>Mật khẩu khi bỏ qua khuôn này</translation>
    </message>
    <message>
        <source>添加为模板密码保护</source>
        <translation>Mật khẩu khi thêm làm mẫu</translation>
    </message>
    <message>
        <source>停止检测密码保护</source>
        <translation>Mật khẩu khi dừng kiểm tra</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>参数设置错误，需要人脸
识别与密码至少选择一种</source>
        <translation>Cài đặt sai: hãy chọn ít nhất
khuôn mặt hoặc mật khẩu</translation>
    </message>
</context>
<context>
    <name>IOSpecialFeaturesDialog</name>
    <message>
        <source>厂家参数</source>
        <translation>Cài đặt nhà sản xuất</translation>
    </message>
    <message>
        <source>开始检测后忽略的周期数</source>
        <translation>Chu kỳ bỏ qua sau khi bắt đầu</translation>
    </message>
    <message>
        <source>停止检测后达到触发次数后提示</source>
        <translation>Nhắc sau số lần kích khi dừng</translation>
    </message>
    <message>
        <source>模腔检测OK达到次数后报警提示</source>
        <translation>Số lần khuôn OK để báo động</translation>
    </message>
    <message>
        <source>屏蔽顶针信号的周期数</source>
        <translation>Chu kỳ bỏ tín hiệu đẩy</translation>
    </message>
    <message>
        <source>成品NG时，开关安全门后直接跳过，并复检模腔</source>
        <translation>Khi sản phẩm NG, mở/đóng cửa an toàn thì bỏ qua
và kiểm tra lại khuôn</translation>
    </message>
    <message>
        <source>模腔NG时输出，并定时解除</source>
        <translation>Khuôn NG: xuất,
hẹn giờ tắt</translation>
    </message>
    <message>
        <source>先开安全门才能解除警报</source>
        <translation>Mở cửa an toàn
để xóa báo động</translation>
    </message>
    <message>
        <source>不检测此模信号解除</source>
        <translation>Tín hiệu bỏ khuôn
xóa báo động</translation>
    </message>
    <message>
        <source>安全门开/关</source>
        <translation>Cửa an toàn mở/đóng</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>IOStatusWidget</name>
    <message>
        <source>周期 %1 秒
</source>
        <translation>Chu kỳ %1 giây
</translation>
    </message>
</context>
<context>
    <name>IndexButton</name>
    <message>
        <source>温度波形图</source>
        <translation>Biểu đồ nhiệt độ</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>Chụp</translation>
    </message>
    <message>
        <source>连续采集</source>
        <translation>Liên tục</translation>
    </message>
    <message>
        <source>外部触发</source>
        <translation>Kích hoạt ngoài</translation>
    </message>
</context>
<context>
    <name>InternalParamWidget</name>
    <message>
        <source>缺陷检测：灵敏度</source>
        <translation>Kiểm tra lỗi: độ nhạy</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>Mặc định</translation>
    </message>
    <message>
        <source>最小值</source>
        <translation>Nhỏ nhất</translation>
    </message>
    <message>
        <source>最大值</source>
        <translation>Lớn nhất</translation>
    </message>
    <message>
        <source>缺陷检测：报警面积</source>
        <translation>Kiểm tra lỗi: diện tích báo động</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>灵敏度设置出错，请重新设置</source>
        <translation>Cài đặt độ nhạy sai,
vui lòng đặt lại</translation>
    </message>
    <message>
        <source>报警面积设置出错，请重新设置</source>
        <translation>Cài đặt diện tích báo động sai,
vui lòng đặt lại</translation>
    </message>
</context>
<context>
    <name>LoginSelectDlg</name>
    <message>
        <source>请验证人脸或输入密码登录</source>
        <translation>Đăng nhập bằng khuôn mặt
hoặc mật khẩu</translation>
    </message>
    <message>
        <source>人脸</source>
        <translation>Khuôn mặt</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
</context>
<context>
    <name>ModifyAccountDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Nhập mật khẩu!</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Họ tên</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Nhập lại</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>Hai mật khẩu không khớp,
vui lòng kiểm tra và nhập lại</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>Mật khẩu không được để trống</translation>
    </message>
</context>
<context>
    <name>ModifyPasswordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Nhập mật khẩu!</translation>
    </message>
    <message>
        <source>请输入原密码！</source>
        <translation>Nhập mật khẩu cũ!</translation>
    </message>
    <message>
        <source>原密码</source>
        <translation>MK cũ</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Nhập lại</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>Hai mật khẩu không khớp,
vui lòng kiểm tra và nhập lại</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>Mật khẩu không được để trống</translation>
    </message>
</context>
<context>
    <name>NetworkManager</name>
    <message>
        <source>无法找到网卡信息 请联系开发人员!!</source>
        <translation>Không tìm thấy card mạng. Vui lòng liên hệ nhà phát triển!</translation>
    </message>
</context>
<context>
    <name>NetworkSettingDialog</name>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>是否开启API接口功能</source>
        <translation>Bật giao diện API</translation>
    </message>
</context>
<context>
    <name>Network_CardItem</name>
    <message>
        <source>优先启用</source>
        <translation>Ưu tiên</translation>
    </message>
</context>
<context>
    <name>Network_CardItem_SetDia</name>
    <message>
        <source>网卡设置</source>
        <translation>Cài đặt card mạng</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>wifi名称:</source>
        <translation>Tên wifi:</translation>
    </message>
    <message>
        <source>优先</source>
        <translation>Ưu tiên</translation>
    </message>
</context>
<context>
    <name>NewAccountDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Nhập mật khẩu!</translation>
    </message>
    <message>
        <source>请输入账号名称！</source>
        <translation>Nhập tên tài khoản!</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Tài khoản</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Nhập lại</translation>
    </message>
    <message>
        <source>账号不能为空，请输入</source>
        <translation>Hãy nhập tên tài khoản</translation>
    </message>
    <message>
        <source>该账号已经存在，请重新输入</source>
        <translation>Tài khoản này đã tồn tại,
hãy nhập tên khác</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>Hai mật khẩu không khớp,
vui lòng kiểm tra và nhập lại</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>Mật khẩu không được để trống</translation>
    </message>
</context>
<context>
    <name>NumCharInput</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ParameterManager</name>
    <message>
        <source>系统参数文件无法还原，已使用
出厂参数，请还原参数组
或联系供应商！</source>
        <translation>Không khôi phục được tham số,
đang dùng tham số gốc. Hãy khôi
phục nhóm hoặc gọi nhà cung cấp!</translation>
    </message>
</context>
<context>
    <name>PermissionSettingDlg</name>
    <message>
        <source>权限设置--%1</source>
        <translation>Quyền của %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>系统未检测到相机，请检查连线及相机！
是否确认进入系统？</source>
        <translation>Không có camera, kiểm tra dây nối!
Vẫn vào hệ thống?</translation>
    </message>
    <message>
        <source>系统检测相机数量增加，
是否重新启动确认变更？</source>
        <translation>Hệ thống phát hiện số camera tăng lên,
khởi động lại để xác nhận thay đổi?</translation>
    </message>
    <message>
        <source>系统检测到相机数量减少，请排查原因！
是否确认进入系统？</source>
        <translation>Số camera giảm, kiểm tra nguyên nhân!
Vẫn vào hệ thống?</translation>
    </message>
    <message>
        <source>系统检测到当前相机已被更换，
是否重新启动进行加载？</source>
        <translation>Camera hiện tại đã được thay,
khởi động lại để tải?</translation>
    </message>
    <message>
        <source>配置网卡中...</source>
        <translation>Đang cấu hình card mạng...</translation>
    </message>
    <message>
        <source>等待相机开启...</source>
        <translation>Đang chờ camera khởi động...</translation>
    </message>
    <message>
        <source>相机等待完毕...</source>
        <translation>Chờ camera hoàn tất...</translation>
    </message>
    <message>
        <source>加载应用程序...</source>
        <translation>Đang tải ứng dụng...</translation>
    </message>
    <message>
        <source>可查看人脸等信息</source>
        <translation>Có ảnh khuôn mặt</translation>
    </message>
    <message>
        <source>模块权限</source>
        <translation>Quyền mô-đun</translation>
    </message>
    <message>
        <source>输入输出</source>
        <translation>Vào/Ra</translation>
    </message>
    <message>
        <source>高级参数</source>
        <translation>Nâng cao</translation>
    </message>
    <message>
        <source>新建账户</source>
        <translation>Tạo tài khoản</translation>
    </message>
    <message>
        <source>网络参数</source>
        <translation>Tham số mạng</translation>
    </message>
    <message>
        <source>操作权限</source>
        <translation>Quyền thao tác</translation>
    </message>
    <message>
        <source>添加为模板</source>
        <translation>Thêm làm mẫu</translation>
    </message>
    <message>
        <source>不检测此模</source>
        <translation>Bỏ qua lần ép</translation>
    </message>
    <message>
        <source>重新取样</source>
        <translation>Lấy mẫu lại</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Dừng kiểm tra</translation>
    </message>
    <message>
        <source>删除模板</source>
        <translation>Xóa mẫu</translation>
    </message>
    <message>
        <source>设置权限</source>
        <translation>Quyền cài đặt</translation>
    </message>
    <message>
        <source>系统参数</source>
        <translation>Hệ thống</translation>
    </message>
    <message>
        <source>区域设置</source>
        <translation>Cài đặt vùng</translation>
    </message>
    <message>
        <source>厂家权限</source>
        <translation>Quyền nhà sản xuất</translation>
    </message>
    <message>
        <source>特殊功能</source>
        <translation>Chức năng đặc biệt</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>复检时不检测OK相机</source>
        <translation>Bỏ qua camera OK khi kiểm tra lại</translation>
    </message>
    <message>
        <source>缺陷检测边缘忽略</source>
        <translation>Bỏ qua cạnh khi phát hiện lỗi</translation>
    </message>
    <message>
        <source>操作参数时启用人脸抓拍</source>
        <translation>Chụp khuôn mặt khi thao tác tham số</translation>
    </message>
    <message>
        <source>网络异常无法访问</source>
        <translation>Lỗi mạng, không thể truy cập máy chủ</translation>
    </message>
    <message>
        <source>温度范围</source>
        <translation>Dải nhiệt độ</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Khoảng cách</translation>
    </message>
    <message>
        <source>此设备不支持AI算法功能，
如有需求，请联系公司进行升级！</source>
        <translation>Thiết bị không hỗ trợ thuật toán AI.
Nếu cần, hãy liên hệ công ty
để nâng cấp!</translation>
    </message>
    <message>
        <source>所有相机都未启用，
请至少启用一个相机</source>
        <translation>Chưa bật camera nào,
hãy bật ít nhất một camera!</translation>
    </message>
    <message>
        <source>重检延时</source>
        <translation>Trễ kiểm lại</translation>
    </message>
    <message>
        <source>白平衡</source>
        <translation>Cân bằng trắng</translation>
    </message>
    <message>
        <source>锐化</source>
        <translation>Độ sắc nét</translation>
    </message>
    <message>
        <source>对比度</source>
        <translation>Tương phản</translation>
    </message>
    <message>
        <source>饱和度</source>
        <translation>Độ bão hòa</translation>
    </message>
    <message>
        <source>3D降噪</source>
        <translation>Khử nhiễu 3D</translation>
    </message>
    <message>
        <source>颜色斑点算法</source>
        <translation>Thuật toán đốm màu</translation>
    </message>
    <message>
        <source>AI缺陷算法</source>
        <translation>Thuật toán lỗi AI</translation>
    </message>
    <message>
        <source>温度检测算法</source>
        <translation>Thuật toán nhiệt độ</translation>
    </message>
    <message>
        <source>2D降噪</source>
        <translation>Khử nhiễu 2D</translation>
    </message>
    <message>
        <source>缺陷算法默认值</source>
        <translation>Mặc định thuật toán lỗi</translation>
    </message>
    <message>
        <source>复检延时</source>
        <translation>Trễ kiểm lại</translation>
    </message>
    <message>
        <source>干扰屏蔽</source>
        <translation>Lọc nhiễu</translation>
    </message>
    <message>
        <source>  取代</source>
        <translation>  Thay</translation>
    </message>
    <message>
        <source>  同步</source>
        <translation>  Đồng bộ</translation>
    </message>
    <message>
        <source>成品检测NG时不输出顶针，报警不停机</source>
        <translation>SP NG: không xuất ty đẩy, báo động không dừng máy</translation>
    </message>
    <message>
        <source>成品模腔OK和NG时各输出脉冲</source>
        <translation>Xuất xung khi SP và khuôn OK hoặc NG</translation>
    </message>
    <message>
        <source>合模时切断顶针输出</source>
        <translation>Cắt ty đẩy khi kẹp khuôn</translation>
    </message>
    <message>
        <source>停止检测时禁止顶针</source>
        <translation>Cấm ty đẩy khi dừng kiểm tra</translation>
    </message>
    <message>
        <source>输入信号复位重检</source>
        <translation>Kiểm lại khi tín hiệu vào reset</translation>
    </message>
    <message>
        <source>停止检测切断输出4</source>
        <translation>Cắt đầu ra 4 khi dừng kiểm tra</translation>
    </message>
    <message>
        <source>NG时警报声音不输出</source>
        <translation>Không phát còi khi NG</translation>
    </message>
    <message>
        <source>安全门触发模腔检测</source>
        <translation>Cửa an toàn kích hoạt kiểm khuôn</translation>
    </message>
    <message>
        <source>连续采集定时检测</source>
        <translation>Kiểm định giờ khi chụp liên tục</translation>
    </message>
    <message>
        <source>检测信号分离</source>
        <translation>Tách tín hiệu kiểm tra</translation>
    </message>
    <message>
        <source>厂家参数</source>
        <translation>Cài đặt nhà sản xuất</translation>
    </message>
    <message>
        <source>存图设置</source>
        <translation>Lưu ảnh</translation>
    </message>
    <message>
        <source>忽略面积</source>
        <translation>Vùng bỏ qua</translation>
    </message>
    <message>
        <source>可修改特殊参数</source>
        <translation>Cho sửa tham số đặc biệt</translation>
    </message>
    <message>
        <source>成品模板为NG图</source>
        <translation>Mẫu SP là ảnh NG</translation>
    </message>
    <message>
        <source>图像放大缩小</source>
        <translation>Phóng to thu nhỏ ảnh</translation>
    </message>
    <message>
        <source>一键添加所有相机模板</source>
        <translation>Thêm mẫu mọi camera một lần</translation>
    </message>
    <message>
        <source>显示网格线</source>
        <translation>Hiện lưới</translation>
    </message>
    <message>
        <source>模腔模板为NG图</source>
        <translation>Mẫu khuôn là ảnh NG</translation>
    </message>
    <message>
        <source>连续画区域</source>
        <translation>Vẽ vùng liên tục</translation>
    </message>
    <message>
        <source>四边形替代矩形</source>
        <translation>Tứ giác thay chữ nhật</translation>
    </message>
    <message>
        <source>结果统计</source>
        <translation>Thống kê kết quả</translation>
    </message>
    <message>
        <source>温度波形图</source>
        <translation>Biểu đồ nhiệt độ</translation>
    </message>
    <message>
        <source>硬件信息</source>
        <translation>Phần cứng</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>Chọn gói cập nhật</translation>
    </message>
    <message>
        <source>更新包(*.[r,t]ar* *.zip)</source>
        <translation>Gói cập nhật (*.[r,t]ar* *.zip)</translation>
    </message>
</context>
<context>
    <name>RecordInfoDialog</name>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
</context>
<context>
    <name>RoiParaPanel</name>
    <message>
        <source>红色最大</source>
        <translation>Đỏ đến</translation>
    </message>
    <message>
        <source>绿色最大</source>
        <translation>Lục đến</translation>
    </message>
    <message>
        <source>蓝色最大</source>
        <translation>Lam đến</translation>
    </message>
    <message>
        <source>面积最大</source>
        <translation>DT đến</translation>
    </message>
    <message>
        <source>缩小倍数</source>
        <translation>Thu nhỏ</translation>
    </message>
    <message>
        <source>红色最小</source>
        <translation>Đỏ từ</translation>
    </message>
    <message>
        <source>绿色最小</source>
        <translation>Lục từ</translation>
    </message>
    <message>
        <source>蓝色最小</source>
        <translation>Lam từ</translation>
    </message>
    <message>
        <source>面积最小</source>
        <translation>DT từ</translation>
    </message>
    <message>
        <source>相似度</source>
        <translation>Giống</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>DT báo</translation>
    </message>
    <message>
        <source>最小尺寸</source>
        <translation>KT từ</translation>
    </message>
    <message>
        <source>同步参数</source>
        <translation>Đồng bộ tham số</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Ẩn</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>Tinh chỉnh</translation>
    </message>
    <message>
        <source>同步至
%1</source>
        <translation>Đồng bộ sang
%1</translation>
    </message>
</context>
<context>
    <name>RollingBoxY</name>
    <message>
        <source>时</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>p</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>giây</translation>
    </message>
</context>
<context>
    <name>SaveImageSettingDailog</name>
    <message>
        <source>储存天数</source>
        <translation>Số ngày lưu</translation>
    </message>
    <message>
        <source>启用磁盘存储图片记录</source>
        <translation>Lưu bản ghi hình ảnh vào ổ đĩa</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>Slider</name>
    <message>
        <source>+ 1</source>
        <translation>+ 1</translation>
    </message>
    <message>
        <source>- 1</source>
        <translation>- 1</translation>
    </message>
</context>
<context>
    <name>SpecialFeaturesDialog</name>
    <message>
        <source>外触发并报警停机时，切换为实时图像</source>
        <translation>Chuyển sang ảnh trực tiếp khi báo động dừng kích hoạt ngoài</translation>
    </message>
    <message>
        <source>连续复制区域</source>
        <translation>Sao chép vùng liên tục</translation>
    </message>
    <message>
        <source>多边形起始点不连接</source>
        <translation>Không nối điểm đầu đa giác</translation>
    </message>
    <message>
        <source>不显示NG数</source>
        <translation>Ẩn số NG</translation>
    </message>
    <message>
        <source>显示采集模式切换按钮</source>
        <translation>Hiện nút chế độ chụp</translation>
    </message>
    <message>
        <source>显示忽略报警点</source>
        <translation>Hiện điểm báo động bỏ qua</translation>
    </message>
    <message>
        <source>不启用相机</source>
        <translation>Cho phép tắt camera</translation>
    </message>
    <message>
        <source>相机单独取样</source>
        <translation>Lấy mẫu từng camera</translation>
    </message>
    <message>
        <source>全部保存为测试图片</source>
        <translation>Lưu tất cả làm ảnh thử</translation>
    </message>
    <message>
        <source>相机掉线优化</source>
        <translation>Xử lý mất camera</translation>
    </message>
    <message>
        <source>不启用不检测此模</source>
        <translation>Ẩn &quot;Bỏ qua khuôn này&quot;</translation>
    </message>
    <message>
        <source>不启用加为模板</source>
        <translation>Ẩn &quot;Thêm làm mẫu&quot;</translation>
    </message>
    <message>
        <source>不启用实时↔模板</source>
        <translation>Ẩn &quot;Trực tiếp ↔ Mẫu&quot;</translation>
    </message>
    <message>
        <source>厂家参数</source>
        <translation>Cài đặt nhà sản xuất</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
</context>
<context>
    <name>SplashFrame</name>
    <message>
        <source>程序加载中..</source>
        <translation>Đang tải chương trình..</translation>
    </message>
</context>
<context>
    <name>StatisticsWidget</name>
    <message>
        <source>到</source>
        <translation>đến</translation>
    </message>
    <message>
        <source>早班: 从</source>
        <translation>Ca sáng:</translation>
    </message>
    <message>
        <source>晚班: 从</source>
        <translation>Ca đêm:</translation>
    </message>
    <message>
        <source>开始生产统计数据导出
导出进度可在主界面右下角查看</source>
        <translation>Bắt đầu xuất thống kê sản xuất,
tiến độ hiển thị ở góc dưới
bên phải màn hình chính</translation>
    </message>
</context>
<context>
    <name>TemperatureData</name>
    <message>
        <source>找不到U盘，是否插入U盘重试？</source>
        <translation>Không tìm thấy USB.
Cắm USB và thử lại?</translation>
    </message>
</context>
<context>
    <name>ValueParamDlg</name>
    <message>
        <source>启用人脸识别</source>
        <translation>Đăng nhập bằng khuôn mặt</translation>
    </message>
    <message>
        <source>启用密码</source>
        <translation>Đăng nhập bằng mật khẩu</translation>
    </message>
    <message>
        <source>自动登出</source>
        <translation>Đăng xuất</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>giây</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Cài đặt</translation>
    </message>
</context>
<context>
    <name>VersionDownloadDialog</name>
    <message>
        <source>退出</source>
        <translation>Thoát</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Trước</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Sau</translation>
    </message>
    <message>
        <source>是否开始下载该版本?</source>
        <translation>Tải phiên bản này?</translation>
    </message>
    <message>
        <source>下载中...</source>
        <translation>Đang tải...</translation>
    </message>
    <message>
        <source>下载成功
重启后自动更新</source>
        <translation>Tải xong
Cập nhật khi khởi động lại</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Tải thất bại</translation>
    </message>
    <message>
        <source>版本库</source>
        <translation>Kho phiên bản</translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>请稍候</source>
        <translation>Vui lòng chờ</translation>
    </message>
</context>
<context>
    <name>WizardParaWidget</name>
    <message>
        <source>记录内容</source>
        <translation>Nhật ký</translation>
    </message>
    <message>
        <source>运行记录</source>
        <translation>Vận hành</translation>
    </message>
    <message>
        <source>IO记录</source>
        <translation>I/O</translation>
    </message>
    <message>
        <source>查看信息</source>
        <translation>Chi tiết</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>Người dùng</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Ghi chú</translation>
    </message>
    <message>
        <source>正在导出</source>
        <translation>Đang xuất dữ liệu</translation>
    </message>
    <message>
        <source>开始数据导出,
导出进度可在主界面右下角查看</source>
        <translation>Bắt đầu xuất dữ liệu,
tiến độ hiển thị ở góc dưới
bên phải màn hình chính</translation>
    </message>
    <message>
        <source>U盘已拔出，导出未完成</source>
        <translation>USB đã bị rút ra,
xuất dữ liệu chưa xong</translation>
    </message>
    <message>
        <source>导出失败，部分文件未能复制</source>
        <translation>Xuất thất bại:
một số tệp không sao chép được</translation>
    </message>
</context>
<context>
    <name>ZoReDavoro</name>
    <message>
        <source>加载界面中...</source>
        <translation>Đang tải giao diện...</translation>
    </message>
    <message>
        <source>加载记录...</source>
        <translation>Đang tải bản ghi...</translation>
    </message>
    <message>
        <source>配置通讯</source>
        <translation>Cấu hình giao tiếp</translation>
    </message>
    <message>
        <source>相机打开失败，请检查连线！</source>
        <translation>Không mở được camera,
vui lòng kiểm tra dây nối!</translation>
    </message>
    <message>
        <source>模式: </source>
        <translation>Chế độ: </translation>
    </message>
    <message>
        <source>全部文件</source>
        <translation>Tất cả tệp</translation>
    </message>
    <message>
        <source>测试图</source>
        <translation>Ảnh kiểm tra</translation>
    </message>
    <message>
        <source>模板图</source>
        <translation>Ảnh mẫu</translation>
    </message>
    <message>
        <source>OK警报图</source>
        <translation>Ảnh báo động OK</translation>
    </message>
    <message>
        <source>NG警报图</source>
        <translation>Ảnh báo động NG</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>Bản ghi thao tác</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Nhật ký</translation>
    </message>
    <message>
        <source>生产统计导出中%1%</source>
        <translation>Xuất thống kê %1%</translation>
    </message>
    <message>
        <source>数据导出中</source>
        <translation>Đang xuất dữ liệu</translation>
    </message>
    <message>
        <source>存图磁盘已经插入</source>
        <translation>Đã cắm ổ đĩa lưu ảnh</translation>
    </message>
    <message>
        <source>警告：存图磁盘已拔出或是
接触不良，请确认！</source>
        <translation>Cảnh báo: Ổ đĩa lưu ảnh đã bị rút
hoặc tiếp xúc kém, vui lòng kiểm tra!</translation>
    </message>
    <message>
        <source>存图磁盘已拔出或是接触不良</source>
        <translation>Ổ đĩa lưu ảnh đã bị rút hoặc tiếp xúc kém</translation>
    </message>
    <message>
        <source>成功登录</source>
        <translation> đăng nhập thành công</translation>
    </message>
    <message>
        <source>成功登出</source>
        <translation> đăng xuất thành công</translation>
    </message>
    <message>
        <source>模腔连续%1次合格，请确认后复位！</source>
        <translation>Khuôn đạt %1 lần liên tiếp,
vui lòng kiểm tra rồi đặt lại!</translation>
    </message>
    <message>
        <source>停止检测后触发检测次数达到%1次,
请确认开始检测</source>
        <translation>Kích hoạt %1 lần khi dừng kiểm tra,
hãy xác nhận bắt đầu kiểm tra</translation>
    </message>
    <message>
        <source>提示：该次检测没有启用！</source>
        <translation>Lưu ý: lần kiểm tra này
chưa được bật!</translation>
    </message>
    <message>
        <source>提示：当前为%1状态,无法抓拍%2！</source>
        <translation>Lưu ý: hiện là %1,
không thể chụp %2!</translation>
    </message>
    <message>
        <source>右模</source>
        <translation>khuôn phải</translation>
    </message>
    <message>
        <source>左模</source>
        <translation>khuôn trái</translation>
    </message>
</context>
</TS>
